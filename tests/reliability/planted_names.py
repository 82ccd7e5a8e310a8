#!/usr/bin/env python3
"""What another user of a shared board folder can put under the list's name,
and what killed runs leave there, tried with real processes:

- a FIFO that nobody reads ends the run at once with exit 1;
- a FIFO and a link to a victim's private file, swapped under the list's name
  while the runs go on, never get the victim's file written;
- a link to a block device (as root) is refused and the device never written;
- a link to another user's file is replaced by the list, which takes neither
  the target's mode nor its owner; the new file is private while it is
  written, and takes the old list's mode just before it is put in place;
- runs killed mid-write under one fixed process id (a new PID namespace for
  each, as a container gives) never shut a later run out, and their leftovers
  go once they are an hour old, while nothing else of that form does;
- an owner that the file system cannot keep (ENOSYS, EINVAL) is no failure.
"""

import argparse
import errno
import os
import pwd
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import ARGS, OUTPUT, report, sanitizer_env, write_files  # noqa: E402

INPUTS = {"L.LST": b"A,100,x\r\n", "C.TXT": b"0   Main\r\n0   Second\r\n", "S.TXT": b"11\r\n"}
LIST = b"Main\r\nSecond\r\n"
STEM = ".briskel-"
IS_ROOT = hasattr(os, "geteuid") and os.geteuid() == 0


def start(binary, work, env=None, args=ARGS, **kw):
    return subprocess.Popen([binary] + args, cwd=work, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            env=sanitizer_env(env), **kw)


def finish(p, timeout=60):
    """The exit code and standard error; None and "timed out" for a run that waits."""
    try:
        _, err = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        p.kill()
        p.communicate()
        return None, b"timed out"
    return p.returncode, err


def put(path, data, mode=None, owner=None):
    """A file of these bytes, with this mode and owner if given."""
    with open(path, "wb") as f:
        f.write(data)
    if mode is not None:
        os.chmod(path, mode)
    if owner is not None:
        os.chown(path, owner, owner)


def leftovers(work):
    return sorted(n for n in os.listdir(work) if n.startswith(STEM))


class Checks:
    def __init__(self):
        self.failures, self.passed = [], 0

    def expect(self, name, ok, detail=""):
        if ok:
            self.passed += 1
        else:
            self.failures.append(f"{name}: {detail}")


def fifo_without_reader(binary, work, checks):
    os.mkfifo(os.path.join(work, OUTPUT))
    code, err = finish(start(binary, work), timeout=20)
    checks.expect("a FIFO with no reader", code == 1 and err.count(b"\n") == 1 and
                  b'cannot create "./O7.DAT": ' in err and not leftovers(work),
                  f"exit {code}, {err!r}, {leftovers(work)}")


def fifo_and_link_swapped(binary, work, checks, runs):
    victim = os.path.join(work, "VICTIM")
    put(victim, b"private\r\n", 0o600)
    out = os.path.join(work, OUTPUT)
    stop = threading.Event()

    def swapper():
        # Another user of the folder: a FIFO, then a link to the victim's file,
        # under the list's name, again and again.
        n = 0
        while not stop.is_set():
            n += 1
            fifo, link = os.path.join(work, f"F{n}"), os.path.join(work, f"K{n}")
            os.mkfifo(fifo)
            os.replace(fifo, out)
            os.symlink(victim, link)
            os.replace(link, out)

    def drainer():
        # Someone reads whatever FIFO stands there, so that opens succeed.
        while not stop.is_set():
            try:
                fd = os.open(out, os.O_RDONLY | os.O_NONBLOCK)
                os.close(fd)
            except OSError:
                pass

    threads = [threading.Thread(target=swapper), threading.Thread(target=drainer)]
    for t in threads:
        t.start()
    codes = []
    try:
        for _ in range(runs):
            codes.append(finish(start(binary, work), timeout=20)[0])
    finally:
        stop.set()
        for t in threads:
            t.join()
    with open(victim, "rb") as f:
        kept = f.read()
    checks.expect("a FIFO and a link swapped under the name", kept == b"private\r\n" and
                  set(codes) <= {0, 1}, f"victim {kept[:40]!r}, exit codes {sorted(set(codes))}")


def block_device(binary, work, checks):
    if not IS_ROOT:
        print("skipped: a link to a block device needs root")
        return
    image = os.path.join(work, "DISK.IMG")
    with open(image, "wb") as f:
        f.write(b"\xAA" * 65536)
    attached = subprocess.run(["losetup", "-f", "--show", image], capture_output=True, text=True)
    device = attached.stdout.strip() if attached.returncode == 0 else None
    node = os.path.join(work, "BLOCK")
    # Without a loop device, a node of one: it is refused before it is opened.
    os.mknod(node, stat.S_IFBLK | 0o600, os.stat(device).st_rdev if device else os.makedev(7, 250))
    os.symlink(node, os.path.join(work, OUTPUT))
    try:
        code, err = finish(start(binary, work))
    finally:
        if device:
            subprocess.run(["losetup", "-d", device], check=False)
    with open(image, "rb") as f:
        untouched = f.read() == b"\xAA" * 65536
    checks.expect("a link to a block device", code == 1 and untouched and
                  b"neither a file, a character device nor a pipe" in err and
                  stat.S_ISBLK(os.stat(node).st_mode) and not leftovers(work),
                  f"exit {code}, {err!r}, image untouched {untouched}")


def attributes(binary, work, checks, injector):
    # A link to another user's file: replaced, neither written nor copied.
    target = os.path.join(work, "THEIRS")
    put(target, b"theirs\r\n", 0o640, 65534 if IS_ROOT else None)
    os.symlink(target, os.path.join(work, OUTPUT))
    old_mask = os.umask(0o022)
    try:
        code, err = finish(start(binary, work))
    finally:
        os.umask(old_mask)
    out = os.lstat(os.path.join(work, OUTPUT))
    with open(target, "rb") as f:
        theirs = f.read()
    checks.expect("a link to another user's file", code == 0 and stat.S_ISREG(out.st_mode) and
                  stat.S_IMODE(out.st_mode) == 0o644 and out.st_uid == os.geteuid() and
                  theirs == b"theirs\r\n" and stat.S_IMODE(os.stat(target).st_mode) == 0o640,
                  f"exit {code} {err!r}, mode {oct(out.st_mode)}, owner {out.st_uid}")

    # The new file while it is written: the conference file is a FIFO that is
    # fed half a list, then the rest.
    os.remove(os.path.join(work, OUTPUT))
    put(os.path.join(work, OUTPUT), b"old\r\n", 0o664)
    conferences = os.path.join(work, "C.TXT")
    os.remove(conferences)
    os.mkfifo(conferences)
    p = start(binary, work)
    with open(conferences, "wb") as feed:
        feed.write(b"0   Main\r\n" * 20000)
        feed.flush()
        for _ in range(2000):
            if leftovers(work):
                break
            time.sleep(0.005)
        found = leftovers(work)
        modes = [stat.S_IMODE(os.lstat(os.path.join(work, n)).st_mode) for n in found]
        feed.write(b"0   Second\r\n")
    code, err = finish(p)
    final = stat.S_IMODE(os.stat(os.path.join(work, OUTPUT)).st_mode)
    checks.expect("the new file while it is written", len(found) == 1 and modes == [0o600] and
                  code == 0 and final == 0o664,
                  f"new files {found} with modes {[oct(m) for m in modes]}, exit {code} {err!r}, "
                  f"final mode {oct(final)}")
    os.remove(conferences)
    with open(conferences, "wb") as f:
        f.write(INPUTS["C.TXT"])

    # An owner the file system cannot keep leaves the runner's: not a failure.
    if not IS_ROOT:
        print("skipped: giving a list back to its owner needs root")
        return
    for name in ("ENOSYS", "EINVAL"):
        out = os.path.join(work, OUTPUT)
        put(out, b"old\r\n", owner=65534)
        fault = {"LD_PRELOAD": injector, "BRISKEL_FAULT": f"fchown:1:{getattr(errno, name)}"}
        code, err = finish(start(binary, work, env=fault))
        with open(out, "rb") as f:
            data = f.read()
        checks.expect(f"fchown failing with {name}", code == 0 and not err and data == LIST and
                      os.stat(out).st_uid == 0, f"exit {code} {err!r}, list {data!r}")


def killed_runs(binary, work, checks, runs, injector):
    """Runs killed while they write, each as process 1 of its own namespace."""
    conferences = os.path.join(work, "C.TXT")
    os.remove(conferences)
    unshare = shutil.which("unshare") if IS_ROOT else None
    prefix = [unshare, "--pid", "--fork"] if unshare else []
    for _ in range(runs):
        os.mkfifo(conferences)
        before = set(leftovers(work))
        p = subprocess.Popen(prefix + [binary] + ARGS, cwd=work, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             env=sanitizer_env(), start_new_session=True)
        with open(conferences, "wb") as feed:
            feed.write(b"0   Main\r\n" * 20000)
            feed.flush()
            # Its own new file, by name: a run that removed young leftovers
            # instead of leaving them still shows its own at once.
            for _ in range(2000):
                if set(leftovers(work)) - before:
                    break
                time.sleep(0.002)
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
            try:
                feed.close()
            except BrokenPipeError:
                pass
        os.remove(conferences)
    with open(conferences, "wb") as f:
        f.write(INPUTS["C.TXT"])
    left = leftovers(work)
    pids = {n.split("-")[1] for n in left}
    checks.expect("killed runs leave their new files", len(left) == runs and
                  (not unshare or pids == {"1"}), f"{len(left)} left, process ids {sorted(pids)}")

    # Young leftovers stay and do not block.
    code, err = finish(start(binary, work))
    checks.expect("a run beside young leftovers", code == 0 and leftovers(work) == left,
                  f"exit {code} {err!r}, {len(leftovers(work))} left")

    # An hour old, they go; what is not this user's, or not a regular file, or
    # not of the form, stays.
    hour_ago = time.time() - 3700
    for n in left:
        if os.path.exists(os.path.join(work, n)):  # a wrong clean-up may have taken it
            os.utime(os.path.join(work, n), (hour_ago, hour_ago))
    kept = [STEM + "1-zz", STEM + "x-1", STEM + "7-abc.DAT", "KEEP" + STEM + "1-ab"]
    for n in kept:
        put(os.path.join(work, n), b"not a leftover\r\n")
        os.utime(os.path.join(work, n), (hour_ago, hour_ago))
    kept.append(STEM + "2-dead")  # a link of the form
    os.symlink("VICTIM-MISSING", os.path.join(work, kept[-1]))
    if IS_ROOT:
        kept.append(STEM + "3-beef")  # another user's
        put(os.path.join(work, kept[-1]), b"theirs\r\n", owner=65534)
        os.utime(os.path.join(work, kept[-1]), (hour_ago, hour_ago))
    # A run that writes its list (an equal list is left alone, and so is the
    # folder), by a file-system clock an hour ahead: no program can set a
    # file's change time back, and the clean-up counts it.
    os.remove(os.path.join(work, OUTPUT))
    code, err = finish(start(binary, work, env={"LD_PRELOAD": injector,
                                                "BRISKEL_FILE_CLOCK_AHEAD": "3700"}))
    with open(os.path.join(work, OUTPUT), "rb") as f:
        data = f.read()
    remaining = sorted(n for n in os.listdir(work) if STEM in n)
    checks.expect("a run beside hour-old leftovers", code == 0 and data == LIST and
                  remaining == sorted(kept), f"exit {code} {err!r}, left {remaining}")


def clocks_that_lie(binary, work, checks, injector):
    """Ages by the file system's clock and the change time, which no program
    sets: a node whose clock runs two hours ahead of its file server's, and a
    fresh file whose other times still hold an NFSv3 create's verifier (any
    times at all), remove nothing."""
    fresh = os.path.join(work, STEM + "41-0000beef")
    put(fresh, b"another node's new file, half an hour old\r\n")
    half_an_hour_ago = time.time() - 1800
    os.utime(fresh, (half_an_hour_ago, half_an_hour_ago))
    verifier = os.path.join(work, STEM + "42-0000cafe")
    put(verifier, b"another node's new file, made a moment ago\r\n")
    os.utime(verifier, (486014976, 1000000000))  # a verifier's words read as 1985 and 2001
    code, err = finish(start(binary, work, env={"LD_PRELOAD": injector,
                                                 "BRISKEL_CLOCK_AHEAD": "7200"}))
    checks.expect("a clock two hours ahead of the file system's", code == 0 and
                  os.path.exists(fresh), f"exit {code} {err!r}, the fresh file gone")
    checks.expect("a fresh file with an NFSv3 create's verifier times", code == 0 and
                  os.path.exists(verifier), f"exit {code} {err!r}, the fresh file gone")
    # Both go once the file system's clock says they are an hour old (beside a
    # list to write: an equal one is left alone, and its folder too).
    os.remove(os.path.join(work, OUTPUT))
    code, err = finish(start(binary, work, env={"LD_PRELOAD": injector,
                                                 "BRISKEL_FILE_CLOCK_AHEAD": "3700"}))
    checks.expect("an hour later by the file system's clock, both go", code == 0 and
                  not os.path.exists(fresh) and not os.path.exists(verifier), f"exit {code} {err!r}")


def on_a_share(binary, work, checks, injector, explain=None):
    """On a network file system a client's clock sets the times: a leftover is
    old there only after a day by the file system's clock. Two hours is young;
    25 hours, old. (The injector makes the local disk say it is NFS.)"""
    share = {"LD_PRELOAD": injector, "BRISKEL_FILE_SYSTEM_TYPE": "0x6969"}
    leftover = os.path.join(work, STEM + "43-0000f00d")
    put(leftover, b"another client's new file\r\n")
    code, err = finish(start(binary, work, env=dict(share, BRISKEL_FILE_CLOCK_AHEAD="7200")))
    checks.expect("on a share, a leftover two hours old stays", code == 0 and
                  os.path.exists(leftover), f"exit {code} {err!r}")
    code, err = finish(start(binary, work, env=dict(share, BRISKEL_FILE_CLOCK_AHEAD="90000")))
    checks.expect("on a share, a leftover a day old goes", code == 0 and
                  not os.path.exists(leftover), f"exit {code} {err!r}")
    if explain:
        # The list stands there with the very bytes: on a share it is still
        # replaced, and briskel-explain says so in the sysop's words.
        said = subprocess.run([explain] + ARGS, cwd=work, capture_output=True,
                              env=sanitizer_env(share)).stdout
        # (as the report wraps it: compared word by word)
        words = b"The list written: on a network share, replaced at every run, never compared"
        checks.expect("on a share, briskel-explain says the list is replaced unread",
                      words in b" ".join(said.split()), said[-300:].decode(errors="replace"))


def many_planted(binary, work, checks, injector):
    """A folder planted full of names of the new file's form: every writing run
    judges a bounded number of them, counted by the injector's log of fstatat,
    and still ends 0; a real hour-old leftover among them goes in time."""
    planted = 5000
    # The runs' file-system clock runs an hour ahead (the injector), which ages
    # the real leftover; the planted names are written "in two hours", young.
    later = time.time() + 7200
    for n in range(planted):
        put(os.path.join(work, f"{STEM}{n}-{n:08x}"), b"planted\r\n")
        os.utime(os.path.join(work, f"{STEM}{n}-{n:08x}"), (later, later))
    hour_ago = time.time() - 3700
    real = os.path.join(work, STEM + "1-0000dead")
    put(real, b"left by a killed run\r\n")
    os.utime(real, (hour_ago, hour_ago))
    log = os.path.join(work, "FAULTS.LOG")
    judged, codes, runs = [], set(), 0
    while os.path.exists(real) and runs < 400:
        runs += 1
        if os.path.exists(os.path.join(work, OUTPUT)):
            os.remove(os.path.join(work, OUTPUT))
        if os.path.exists(log):
            os.remove(log)
        code, err = finish(start(binary, work, env={"LD_PRELOAD": injector,
                                                    "BRISKEL_FAULT_LOG": log,
                                                    "BRISKEL_FILE_CLOCK_AHEAD": "3700"}))
        codes.add((code, err))
        with open(log) as f:
            judged.append(sum(1 for line in f if line.startswith("fstatat ")))
    checks.expect(f"{planted} planted names of the form: bounded work, every run ends 0",
                  codes == {(0, b"")} and max(judged) <= 400,
                  f"exits {codes}, at most {max(judged)} names judged by a run")
    # Each run judges a name with a chance of about 256 in 5001: 400 runs leave
    # a leftover with a chance below one in 10^8.
    checks.expect("a real leftover among them goes in time", not os.path.exists(real),
                  f"still there after {runs} runs")
    print(f"{planted} planted names: {runs} runs until the real leftover went, "
          f"{min(judged)} to {max(judged)} names judged by a run")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--injector", required=True)
    parser.add_argument("--explain", help="briskel-explain, for what it says of a share")
    parser.add_argument("--runs", type=int, default=100)
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    injector = os.path.abspath(options.injector)
    explain = os.path.abspath(options.explain) if options.explain else None
    checks = Checks()
    for case in (lambda w: fifo_without_reader(binary, w, checks),
                 lambda w: fifo_and_link_swapped(binary, w, checks, options.runs),
                 lambda w: block_device(binary, w, checks),
                 lambda w: attributes(binary, w, checks, injector),
                 lambda w: killed_runs(binary, w, checks, options.runs + 20, injector),
                 lambda w: clocks_that_lie(binary, w, checks, injector),
                 lambda w: on_a_share(binary, w, checks, injector, explain),
                 lambda w: many_planted(binary, w, checks, injector)):
        with tempfile.TemporaryDirectory(prefix="briskel-planted-") as work:
            write_files(work, INPUTS)
            case(work)
    return report("planted names", checks.failures, checks.passed)


if __name__ == "__main__":
    sys.exit(main())
