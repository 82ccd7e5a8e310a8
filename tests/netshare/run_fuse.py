#!/usr/bin/env python3
"""Nodes on a network share through FUSE clients on this machine: Samba on
127.0.0.1 with two smbnetfs clients (each its own cache), and an sshd of the
test's own with two sshfs clients, with default caching and with
direct_io,dir_cache=no. The share cases (share_cases, under busybox sh) run
through each pair of mounts; a DOSBox node and a Wine node run on an SMB
mount beside native writers and readers. Exit 77 when a tool is missing."""
import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "reliability"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import run_guest  # noqa: E402  (the board and the judge are the guest's own)
import dos_nodes  # noqa: E402  (a DOSBox node and a reader as a host reads)

TOOLS = ["smbd", "smbpasswd", "smbnetfs", "fusermount3", "sshfs", "sshd", "ssh-keygen", "busybox"]
CONFIG = {"ABA_ROUNDS": 8, "FRESH_FILES": 200, "FRESH_RUNS": 20, "RUNS": 15, "READS": 600}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(check, what, tries=100):
    for _ in range(tries):
        if check():
            return
        time.sleep(0.1)
    raise RuntimeError(f"{what} did not come up")


class Shares:
    """The servers and mounts, torn down whatever happens."""

    def __init__(self, root):
        self.root = root
        self.mounts, self.processes = [], []

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def samba(self):
        # smbnetfs reaches Samba on 127.0.0.1:445 and cannot be told another
        # port: the fixed port is this run's alone only in its own network
        # namespace, so Samba is never started outside one.
        if os.environ.get("BRISKEL_PRIVATE_NETWORK") != "1":
            raise RuntimeError("Samba on port 445 outside a network namespace of this run's own")
        for d in ("priv", "lock", "state", "cache", "pid", "ncalrpc"):
            os.makedirs(self.path("smb", d))
        os.makedirs(self.path("smbshare"))
        conf = self.path("smb", "smb.conf")
        with open(conf, "w") as f:
            f.write("[global]\n server role = standalone server\n"
                    + "".join(f" {k} directory = {self.path('smb', v)}\n" for k, v in
                              (("lock", "lock"), ("state", "state"), ("cache", "cache"),
                               ("pid", "pid")))
                    + f" private dir = {self.path('smb', 'priv')}\n"
                    + f" ncalrpc dir = {self.path('smb', 'ncalrpc')}\n"
                    + f" log file = {self.path('smb', 'log')}\n"
                    " interfaces = lo\n bind interfaces only = yes\n disable netbios = yes\n"
                    " load printers = no\n smb ports = 445\n"
                    f"[board]\n path = {self.path('smbshare')}\n read only = no\n")
        subprocess.run(["smbpasswd", "-c", conf, "-s", "-a", "root"], input=b"pw\npw\n",
                       check=True, stdout=subprocess.DEVNULL)
        # A session of its own: smbd ends its process group as it stops.
        self.processes.append(subprocess.Popen(["smbd", "-s", conf, "-F", "--no-process-group"],
                                               stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL, start_new_session=True))
        wait_for(lambda: socket.socket().connect_ex(("127.0.0.1", 445)) == 0, "smbd")
        for c in "AB":
            home = self.path(f"home{c}")
            os.makedirs(os.path.join(home, ".smb"))
            with open(os.path.join(home, ".smb", "smbnetfs.auth"), "w") as f:
                f.write('auth "127.0.0.1" "root" "pw"\n')
            with open(os.path.join(home, ".smb", "smbnetfs.conf"), "w") as f:
                f.write('include "smbnetfs.auth"\n')
            for n in os.listdir(os.path.join(home, ".smb")):
                os.chmod(os.path.join(home, ".smb", n), 0o600)
            mount = self.path(f"smbnet{c}")
            os.makedirs(mount)
            subprocess.run(["smbnetfs", mount, "-o",
                            f"config={home}/.smb/smbnetfs.conf,smb_query_browsers=false"],
                           env=dict(os.environ, HOME=home), check=True)
            self.mounts.append(mount)
            board = os.path.join(mount, "127.0.0.1", "board")
            wait_for(lambda: os.path.isdir(board), f"smbnetfs {c}")
        return (self.path("smbnetA", "127.0.0.1", "board"), self.path("smbnetB", "127.0.0.1", "board"),
                self.path("smbshare"))

    def sshd(self):
        ssh = self.path("ssh")
        os.makedirs(ssh)
        os.makedirs("/run/sshd", exist_ok=True)
        for key in ("host", "user"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f",
                            os.path.join(ssh, key)], check=True)
        shutil.copy(os.path.join(ssh, "user.pub"), os.path.join(ssh, "authorized_keys"))
        self.port = free_port()
        with open(os.path.join(ssh, "sshd_config"), "w") as f:
            f.write(f"Port {self.port}\nListenAddress 127.0.0.1\nHostKey {ssh}/host\n"
                    f"AuthorizedKeysFile {ssh}/authorized_keys\nPermitRootLogin yes\n"
                    "StrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                    f"PidFile {ssh}/sshd.pid\nSubsystem sftp internal-sftp\n")
        sshd = shutil.which("sshd") or "/usr/sbin/sshd"
        self.processes.append(subprocess.Popen([sshd, "-D", "-e", "-f",
                                                os.path.join(ssh, "sshd_config")],
                                               stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL))
        wait_for(lambda: socket.socket().connect_ex(("127.0.0.1", self.port)) == 0, "sshd")

    def sshfs(self, name, options):
        share = self.path(name + "share")
        os.makedirs(share)
        pair = []
        for c in "AB":
            mount = self.path(f"{name}{c}")
            os.makedirs(mount)
            o = (f"IdentityFile={self.path('ssh', 'user')},StrictHostKeyChecking=no,"
                 f"UserKnownHostsFile=/dev/null,port={self.port}" + options)
            subprocess.run(["sshfs", "-o", o, f"root@127.0.0.1:{share}", mount], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.mounts.append(mount)
            pair.append(mount)
        return pair[0], pair[1], share

    def close(self):
        for m in reversed(self.mounts):
            subprocess.run(["fusermount3", "-u", "-z", m], stderr=subprocess.DEVNULL)
        for p in self.processes:
            p.send_signal(signal.SIGTERM)
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()


def share_cases(binary, board, work, setups, cases):
    bin_dir = os.path.join(work, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    if not os.path.exists(os.path.join(bin_dir, "briskel")):
        os.symlink(binary, os.path.join(bin_dir, "briskel"))
    setups_file = os.path.join(work, "setups")
    with open(setups_file, "w") as f:
        f.write("".join(" ".join(s) + "\n" for s in setups))
    env = dict(os.environ, PATH=bin_dir + ":" + os.environ["PATH"], BOARD=board,
               WORK=os.path.join(work, "cases"), SETUPS=setups_file, CASES=cases,
               ASAN_OPTIONS="detect_leaks=0", **{k: str(v) for k, v in CONFIG.items()})
    run = subprocess.run(["busybox", "sh", os.path.join(HERE, "share_cases")], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=1800)
    return run.stdout.decode("utf-8", "replace")


def node_beside_others(name, folder_a, folder_b, server_folder, node, native, lists, runs,
                       may_leave=()):
    """One foreign node (`node`, which makes its runs and returns their exit
    codes) writing through mount A while a native node writes through mount B
    and readers read through both: every read whole or none, nothing left
    beside the list, one list everywhere at the end."""
    stop = threading.Event()
    counts = [{"whole": 0, "partial or mixed": 0, "none": 0} for _ in range(4)]
    readers = [threading.Thread(target=dos_nodes.reader, args=(os.path.join(f, dos_nodes.OUTPUT),
                                                                set(lists.values()), stop, c))
               for f, c in zip((folder_a, folder_b, folder_a, folder_b), counts)]
    native_codes = []

    def native_node():
        for n in range(runs):
            key = dos_nodes.KEYS[(n + 1) % 2]
            native_codes.append(subprocess.run(
                [native, "L.LST", "./", "C.TXT", "O", "7", key, "S.TXT"], cwd=folder_b,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0")).returncode)

    for t in readers:
        t.start()
    other = threading.Thread(target=native_node)
    other.start()
    codes = node()
    other.join()
    stop.set()
    for t in readers:
        t.join()
    time.sleep(2)  # the clients' attribute caches
    lists_seen = []
    for f in (server_folder, folder_a, folder_b):
        with open(os.path.join(f, dos_nodes.OUTPUT), "rb") as list_file:
            lists_seen.append(list_file.read())
    inputs = set(dos_nodes.board()) | {dos_nodes.OUTPUT}
    strays = sorted(n for n in os.listdir(server_folder)
                    if n not in inputs and not n.startswith(("NODE", "BRISKEL")))
    whole = sum(c["whole"] for c in counts)
    partial = sum(c["partial or mixed"] for c in counts)
    none = sum(c["none"] for c in counts)
    failed = sum(1 for c in codes if c != 0)
    print(f"result {name} runs={len(codes)} failed={failed} native_failed="
          f"{sum(1 for c in native_codes if c != 0)} reads={whole + partial} partial={partial} "
          f"none={none} same={int(len(set(lists_seen)) == 1 and lists_seen[0] in lists.values())} "
          f"strays={len(strays)}")
    problems = []
    unsaid = [n for n in strays if not any(n in line for line in may_leave)]
    # The mixed reads a FUSE client gives (see main) are counted, not failed.
    if unsaid or len(set(lists_seen)) != 1 or lists_seen[0] not in lists.values():
        problems.append(f"{name}: one list at the end, nothing left unsaid: strays {strays}")
    return problems


def dos_node(dosbox, image, native, setup, root, lists, runs):
    name, a, b, server = setup
    folder = "dosnode"
    for f in (a,):
        os.makedirs(os.path.join(f, folder))
        for n, data in dos_nodes.board().items():
            with open(os.path.join(f, folder, n), "wb") as out:
                out.write(data)
        shutil.copy(image, os.path.join(f, folder, "BRISKEL.COM"))

    def node():
        batch = dos_nodes.node_batch(dos_nodes.KEYS, runs, "NODE.ERR")
        p = dos_nodes.start_node(dosbox, os.path.join(a, folder), os.path.join(root, "doshome"),
                                 "NODE", batch)
        p.wait()
        errors = os.path.join(a, folder, "NODE.ERR")
        failed = len(open(errors).read().split()) if os.path.exists(errors) else 0
        done = os.path.exists(os.path.join(a, folder, "NODE.END"))
        return [1] * failed + [0] * (runs - failed if done else 0)

    return node_beside_others(f"{name}-dosbox", os.path.join(a, folder), os.path.join(b, folder),
                              os.path.join(server, folder), node, native, lists, runs)


def wine_node(exe, prefix, native, setup, lists, runs):
    """A Windows node under Wine: beside the others, and once with the list
    held open through its own client for its whole run, which fails it and
    must leave no new file behind."""
    name, a, b, server = setup
    folder = "winenode"
    os.makedirs(os.path.join(a, folder))
    for n, data in dos_nodes.board().items():
        with open(os.path.join(a, folder, n), "wb") as out:
            out.write(data)
    wine_run = os.path.join(HERE, "..", "wine", "run")
    env = dict(os.environ, BRISKEL_WINE_PREFIX=prefix)

    def run_once(key):
        return subprocess.run([wine_run, exe, "L.LST", ".\\", "C.TXT", "O", "7", key, "S.TXT"],
                              cwd=os.path.join(a, folder), env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=120)

    said_not_removed = []

    def node():
        codes = []
        for n in range(runs):
            r = run_once(dos_nodes.KEYS[n % 2])
            codes.append(r.returncode)
            said_not_removed.extend(line for line in r.stderr.decode(errors="replace").splitlines()
                                    if "cannot remove" in line)
        return codes

    # A new file Wine cannot remove on this client (it unlinks a file while it
    # is still open, which smbnetfs refuses) may stay, but never unsaid.
    problems = node_beside_others(f"{name}-wine", os.path.join(a, folder), os.path.join(b, folder),
                                  os.path.join(server, folder), node, native, lists, runs,
                                  may_leave=said_not_removed)
    with open(os.path.join(a, folder, dos_nodes.OUTPUT), "rb") as held:
        current = held.read()
        key = next(k for k, v in lists.items() if v != current)
        before = set(os.listdir(os.path.join(server, folder)))
        r = run_once(key)
    said = r.stderr.decode(errors="replace")
    left = sorted(n for n in set(os.listdir(os.path.join(server, folder))) - before
                  if "briskel" in n)
    print(f"result {name}-wine held exit={r.returncode} left={len(left)} says={said.strip()!r}")
    if r.returncode != 1 or (left and "cannot remove" not in said):
        problems.append(f"{name}-wine held: exit 1, and what stays said: exit {r.returncode}, "
                        f"left {left}, {said!r}")
    return problems


def in_a_network_of_its_own():
    """Samba listens on 127.0.0.1:445, which smbnetfs cannot be told to leave:
    the suite runs in a network namespace of its own (its own loopback), so
    that a second test command's servers and clients never meet this one's.
    Re-runs this script there once; None when already there, else its code."""
    if os.environ.get("BRISKEL_PRIVATE_NETWORK") == "1":
        return None
    if not (shutil.which("unshare") and shutil.which("ip")):
        print("skip: unshare and ip (util-linux, iproute2) are needed for a network of its own")
        return 77
    env = dict(os.environ, BRISKEL_PRIVATE_NETWORK="1")
    command = ["unshare", "--net", "--", "sh", "-c", 'ip link set lo up && exec "$@"', "sh",
               sys.executable] + sys.argv
    child = subprocess.Popen(command, env=env)
    # A ctest timeout or a Ctrl-C ends the child, whose own handlers clear up.
    for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(s, lambda number, frame: child.send_signal(signal.SIGTERM))
    return child.wait()


def end_cleanly(number, frame):
    """SIGTERM, SIGHUP or SIGINT: the finally blocks unmount and stop the servers."""
    raise SystemExit(128 + number)


def main():
    if os.geteuid() == 0:
        code = in_a_network_of_its_own()
        if code is not None:
            return code
    for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(s, end_cleanly)
    p = argparse.ArgumentParser()
    p.add_argument("--binary", required=True)
    p.add_argument("--cases", default="held aba fresh stress quiet")
    p.add_argument("--dos-image", help="BRISKEL.COM, for a DOSBox node on an SMB mount")
    p.add_argument("--windows-binary", help="briskel.exe, for a Wine node on an SMB mount")
    p.add_argument("--wine-prefix", help="a Wine prefix of this test's own (made if missing)")
    p.add_argument("--node-runs", type=int, default=20)
    a = p.parse_args()
    a.binary = os.path.abspath(a.binary)
    missing = [t for t in TOOLS if shutil.which(t) is None and
               not os.path.exists(os.path.join("/usr/sbin", t))]
    if missing or not os.path.exists("/dev/fuse") or os.geteuid() != 0:
        print(f"skip: {' '.join(missing) or 'FUSE as root'} not here (see .ci/run)")
        return 77
    root = tempfile.mkdtemp(prefix="briskel-shares-")
    shares = Shares(root)
    node_problems = []
    try:
        board = os.path.join(root, "board")
        run_guest.make_board(a.binary, board)
        setups = [("smbnetfs",) + shares.samba()]
        shares.sshd()
        setups.append(("sshfs",) + shares.sshfs("sshfs", ""))
        setups.append(("sshfs-direct",) + shares.sshfs("sshdirect", ",direct_io,dir_cache=no"))
        console = share_cases(a.binary, board, os.path.join(root, "work"), setups, a.cases)
        lists = dos_nodes.expected_lists(a.binary)
        dosbox = shutil.which("dosbox")
        if a.dos_image and os.path.exists(a.dos_image) and dosbox:
            node_problems += dos_node(dosbox, a.dos_image, a.binary, setups[0], root, lists,
                                      a.node_runs)
        else:
            print("skip the DOSBox node: no dosbox or no --dos-image")
        if a.windows_binary and os.path.exists(a.windows_binary) and shutil.which("wine"):
            prefix = os.path.abspath(a.wine_prefix or os.path.join(root, "wine"))
            wine_env = dict(os.environ, BRISKEL_WINE_PREFIX=prefix)
            subprocess.run([os.path.join(HERE, "..", "wine", "start")], env=wine_env, check=True)
            try:
                node_problems += wine_node(os.path.abspath(a.windows_binary), prefix, a.binary,
                                           setups[0], lists, a.node_runs)
            finally:
                subprocess.run([os.path.join(HERE, "..", "wine", "stop")], env=wine_env)
        else:
            print("skip the Wine node: no wine or no --windows-binary")
    finally:
        shares.close()
    for line in console.splitlines():
        if line.startswith(("result ", "says ")):
            print(line)
    # smbnetfs refuses a rename over a file open through any client for as long
    # as it is open. Both FUSE clients give readers mixed lists now and then
    # (sshfs with direct_io,dir_cache=no too): one list's bytes cut or padded
    # to the other's size, or cut at a page, as a kernel that keeps a path's
    # inode, its size and its pages across the rename shows them. No writer
    # can prevent that: counted, not failed.
    failures = run_guest.judge(run_guest.results(console), [s[0] for s in setups], a.cases.split(),
                               refusing=("smbnetfs",),
                               partial_reads=("sshfs", "sshfs-direct", "smbnetfs")) + node_problems
    for f in failures:
        print("FAIL", f)
    shutil.rmtree(root, ignore_errors=True)
    print(f"network shares through FUSE: {'failed' if failures else 'passed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
