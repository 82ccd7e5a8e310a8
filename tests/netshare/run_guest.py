#!/usr/bin/env python3
"""Nodes on a network share, through real kernel clients: a qemu guest (no
network device) runs the kernel NFS server and Samba on its own loopback, two
mounts of each share with caches of their own (NFSv3, NFSv4.2, the kernel SMB
client), and briskel through them (guest_cases). This runner makes the board,
builds the guest (build_guest, cached in the build tree), boots it and judges
the counts its cases print; --build-only and --boot-only split the two, so that
each setup boots the one image in a test of its own. Exit 77 when a tool it
needs or the pinned kernel is missing."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = ["qemu-system-x86_64", "busybox", "rpc.nfsd", "rpc.mountd", "exportfs", "rpcbind", "smbd",
         "smbpasswd", "mke2fs", "cpio", "modprobe", "depmod", "dpkg", "apt-get", "cc"]
ARGS_OF_KEY = lambda key: ["L.LST", "./", "C.TXT", "O", "7", str(key), "S.TXT"]

# Counts each case runs to, small enough for TCG, large enough to show the faults.
CONFIG = {"ABA_ROUNDS": 8, "FRESH_FILES": 300, "FRESH_RUNS": 40, "RUNS": 12, "READS": 400}


def make_board(binary, folder):
    """A board of 1,500 conferences whose lists for keys 10 and 20 differ; the
    lists briskel writes for them, made here, are what a whole read must be."""
    os.makedirs(folder)
    conferences = "".join(f"{(i % 4) * 10:<4}Conference {i:<24}0\r\n" for i in range(1500))
    files = {"L.LST": "1,10,Ada Node,Oslo\r\n2,20,Ben Node,Rome\r\n", "C.TXT": conferences,
             "S.TXT": "1" * 255 + "\r\n"}
    for name, text in files.items():
        with open(os.path.join(folder, name), "w", newline="") as f:
            f.write(text)
    for key in (10, 20):
        work = tempfile.mkdtemp()
        for name in files:
            shutil.copy(os.path.join(folder, name), work)
        subprocess.run([binary] + ARGS_OF_KEY(key), cwd=work, check=True, stdout=subprocess.DEVNULL)
        shutil.copy(os.path.join(work, "O7.DAT"), os.path.join(folder, f"list{key}"))
        shutil.rmtree(work)
    with open(os.path.join(folder, "list10"), "rb") as a, open(os.path.join(folder, "list20"), "rb") as b:
        assert a.read() != b.read(), "the two keys' lists must differ"


def results(console):
    """The cases' result lines as {(setup, case, extra): {count: value}}."""
    found = {}
    for line in console.splitlines():
        # The console's own escapes may stand before the first result.
        words = line[line.find("result "):].split() if "result " in line else []
        if len(words) < 3:
            continue
        setup, case = words[1], words[2]
        counts = dict(w.split("=", 1) for w in words[3:] if "=" in w)
        found.setdefault((setup, case), []).append(counts)
    return found


def judge(found, setups, cases, refusing=(), partial_reads=()):
    """Failures in the counts. `refusing`: setups whose client refuses a rename
    over an open file for as long as it is open (a run may then end 1, the old
    list kept); `partial_reads`: setups whose client is known to give readers
    old bytes under a new name, which no writer can prevent (counted, not failed)."""
    failures = []
    for key in list(found):
        if key[0].startswith("mount-"):
            failures.append(f"{key[0]} failed")
    for setup in setups:
        for case in cases:
            rows = found.get((setup, case))
            if not rows:
                failures.append(f"{setup} {case}: no result")
                continue
            for r in rows:
                where = f"{setup} {case} {r}"
                if case == "held":
                    # The list is there after its reader closes: this run's on
                    # exit 0, the earlier run's on exit 1, which only a client
                    # that refuses for as long as the reader holds may give.
                    want = "20" if r["exit"] == "0" else "10"
                    may_fail = setup in refusing and r["hold"] != "1"
                    if r["server"] != want or (r["exit"] != "0" and not may_fail) or \
                            r["strays"] != "0":
                        failures.append(f"{where}: the list must be this run's, nothing left")
                elif case == "aba":
                    if r["wrong"] != "0" or r["failed"] != "0":
                        failures.append(f"{where}: every round must end with A's list, exit 0")
                elif case == "fresh":
                    if r["left"] != r["made"]:
                        failures.append(f"{where}: a fresh file was cleared up")
                elif case in ("stress", "quiet"):
                    may_fail = case == "stress" and setup in refusing
                    if (r["partial"] != "0" and setup not in partial_reads) or \
                            r["final"] not in ("10", "20") or r["same"] != "1" or \
                            r["strays"] != "0" or (r["failed"] != "0" and not may_fail):
                        failures.append(f"{where}: reads whole, runs exit 0, one list, no strays")
    return failures


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--binary", required=True)
    p.add_argument("--cache", required=True, help="a folder of the build tree for the guest")
    p.add_argument("--setups", default="nfs3 nfs4 smb")
    p.add_argument("--cases", default="held aba fresh stress quiet")
    p.add_argument("--build-only", action="store_true",
                   help="build the guest into the cache, for the tests that boot it")
    p.add_argument("--boot-only", action="store_true",
                   help="boot the guest built before, with these setups")
    a = p.parse_args()
    a.binary = os.path.abspath(a.binary)
    missing = [t for t in TOOLS if shutil.which(t) is None and
               not os.path.exists(os.path.join("/usr/sbin", t))]
    if missing or not os.path.exists("/bin/busybox"):
        print(f"skip: {' '.join(missing) or 'busybox'} not installed (see .ci/run)")
        return 77
    os.makedirs(a.cache, exist_ok=True)
    if not a.boot_only:
        code = build(a)
        if code != 0 or a.build_only:
            return code
    elif not os.path.exists(os.path.join(a.cache, "root.img")):
        print("skip: the guest was not built (its kernel is not fetched: tests/netshare/fetch_guest_kernel)")
        return 77
    return boot(a)


def build(a):
    """The guest's image in the cache: the board, the cases and their counts."""
    cases_dir = os.path.join(a.cache, "cases-input")
    shutil.rmtree(cases_dir, ignore_errors=True)
    if os.path.exists(os.path.join(a.cache, "root.img")):  # no boot of an earlier build's
        os.remove(os.path.join(a.cache, "root.img"))
    make_board(a.binary, os.path.join(cases_dir, "board"))
    config = dict(CONFIG, CASES=a.cases)
    with open(os.path.join(cases_dir, "config"), "w") as f:
        f.write("".join(f"{k}='{v}'\n" for k, v in config.items()))
    built = subprocess.run([os.path.join(HERE, "build_guest"), a.cache, a.binary,
                            os.path.join(HERE, "guest_cases"), cases_dir],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if built.returncode == 77:  # the pinned kernel is not fetched: the line says how
        print(built.stdout.strip())
        return 77
    if built.returncode != 0:
        print(built.stdout)
        print("FAIL the guest could not be built")
        return 1
    return 0


GUEST_BOOTS = 3


def run_guest_once(guest, log_path, limit=500):
    """One boot, its console written to `log_path`: whether it powered off in
    time, and whether its kernel stalled (an RCU stall) before any case gave a
    result, when it is stopped at once."""
    with open(log_path, "wb") as log:
        process = subprocess.Popen(guest, stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=subprocess.STDOUT)
        began = time.monotonic()
        while process.poll() is None:
            with open(log_path, "rb") as read_back:
                so_far = read_back.read()
            if b"detected stalls" in so_far and b"result " not in so_far:
                process.kill()
                process.wait()
                return False, True
            if time.monotonic() - began > limit:
                process.kill()
                process.wait()
                return False, False
            time.sleep(1)
    return True, False


def boot(a):
    """The guest booted once for `a.setups` (named on its kernel's command line,
    so that one image serves every setup), its counts judged. Its vCPUs follow
    the cores this machine has."""
    setups = a.setups.split()
    vcpus = str(max(1, min(2, os.cpu_count() or 1)))
    guest = [
        "qemu-system-x86_64", "-accel", "tcg,thread=multi", "-cpu", "max", "-smp", vcpus,
        "-m", "1024", "-nographic", "-no-reboot", "-nic", "none",
        "-kernel", os.path.join(a.cache, "vmlinuz"), "-initrd", os.path.join(a.cache, "initrd.gz"),
        "-drive", f"file={os.path.join(a.cache, 'root.img')},if=virtio,format=raw,readonly=on",
        "-append", f"console=ttyS0 quiet panic=-1 briskel_setups={','.join(setups)}",
    ]
    # The console goes to a file as it comes, to be read while the guest runs.
    log_path = os.path.join(a.cache, f"console-{'-'.join(setups)}.log")
    for attempt in range(1, GUEST_BOOTS + 1):
        finished, stalled = run_guest_once(guest, log_path)
        if not stalled:
            break
        # The emulator's, not the product's: under TCG on a loaded machine the
        # guest's kernel can stall before any case has run. Booted again.
        print(f"the guest's kernel stalled before any case ran (boot {attempt} of {GUEST_BOOTS})")
    with open(log_path, "rb") as log:
        console = log.read().decode("utf-8", "replace")
    if not finished:
        console += "\nthe guest did not power off within its time\n"
    for line in console.splitlines():
        if "result " in line or line.startswith("says "):
            print(line[line.find("result "):] if "result " in line else line)
    # The kernel SMB client, too, refuses a rename over a list its readers
    # hold, for as long as they hold it.
    failures = judge(results(console), setups, a.cases.split(), refusing=("smb",))
    if "guest: done" not in console:
        failures.append("the guest did not finish its cases (console.log in the cache)")
    for f in failures:
        print("FAIL", f)
    print(f"network shares in a guest: {'failed' if failures else 'passed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
