#!/usr/bin/env python3
"""SIGINT at random moments of a long run: always exit code 255, nothing on
standard error, nothing on the console beyond the banner, no process left, and
a conference list file that holds the beginning of the whole list at most."""

import argparse
import os
import random
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import (ARGS, BANNER, changed_inputs, read_files, report,  # noqa: E402
                    sanitizer_env, write_files)


LIST = b"".join(b"U%d,%s,x\r\n" % (i, b"100" if i % 3 == 0 else b"7") for i in range(300000))
SELECTION = b"1*" * 127 + b"\r\n"


def conferences(count):
    return b"".join(b"%-4d%-31s %d\r\n" % (i % 200, b"Area %d" % i, i % 2) for i in range(count))


def feed(fifo, data, chunk=27000, pause=0.01):
    """Hands the list over a little at a time, as a host that is still making it."""
    try:
        with open(fifo, "wb") as f:
            for at in range(0, len(data), chunk):
                f.write(data[at:at + chunk])
                f.flush()
                time.sleep(pause)
    except OSError:  # the run has ended
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--runs", type=int, default=40)
    parser.add_argument("--seed", type=int, default=1)
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    rng = random.Random(options.seed)
    # Two long runs: every matching line writes its pass to a device; or a list
    # file still arriving through a FIFO, whose first match writes a long list
    # to a regular file once.
    device = {"L.LST": LIST, "C.TXT": conferences(3000), "S.TXT": SELECTION}
    arriving = {"C.TXT": conferences(1000000), "S.TXT": SELECTION}
    with tempfile.TemporaryDirectory(prefix="briskel-int-") as work:
        write_files(work, dict(arriving, **{"L.LST": LIST}))
        subprocess.run([binary] + ARGS, cwd=work, stdout=subprocess.DEVNULL, check=True)
        with open(os.path.join(work, "O7.DAT"), "rb") as f:
            whole_list = f.read()
    failures, passed = [], 0
    for n in range(options.runs):
        delay = rng.uniform(0.15, 0.8)  # past start-up, where the handler is set
        console = rng.choice(["file", "pipe"])
        mode = rng.choice(["device", "arriving"])
        with tempfile.TemporaryDirectory(prefix="briskel-int-") as work:
            files = device if mode == "device" else arriving
            write_files(work, files)
            if mode == "device":
                os.symlink(os.devnull, os.path.join(work, "NUL.DAT"))
                args = ARGS[:3] + ["NU", "L"] + ARGS[5:]
            else:
                os.mkfifo(os.path.join(work, "L.LST"))
                args = ARGS
                feeder = threading.Thread(target=feed, args=(os.path.join(work, "L.LST"), LIST),
                                          daemon=True)
                feeder.start()
            with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
                p = subprocess.Popen([binary] + args, cwd=work, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE if console == "pipe" else out,
                                     stderr=err, env=sanitizer_env())
                time.sleep(delay)
                p.send_signal(signal.SIGINT)
                try:
                    piped, _ = p.communicate(timeout=30)
                except subprocess.TimeoutExpired:
                    p.kill()
                    failures.append(f"run {n}: still running 30 s after SIGINT")
                    continue
                out.seek(0)
                err.seek(0)
                stdout, stderr = (piped if console == "pipe" else out.read()), err.read()
            where = f"run {n} (SIGINT after {delay:.3f} s, {mode}, console on a {console})"
            problems = []
            if p.returncode != 255:
                problems.append(f"exit code {p.returncode}")
            if stdout != BANNER:
                problems.append(f"console {stdout!r}")
            if stderr:
                problems.append(f"stderr {stderr[:200]!r}")
            try:
                os.kill(p.pid, 0)
                problems.append("the process is still there")
            except ProcessLookupError:
                pass
            found = read_files(work)
            problems.extend(f"{name} changed" for name in changed_inputs(files, found))
            # An interrupt leaves the list as it is at that moment: the bytes so far.
            if mode == "arriving" and not whole_list.startswith(found.get("O7.DAT") or b""):
                problems.append(f"the list of {len(found['O7.DAT'])} bytes is not a beginning "
                                "of the whole one")
            failures.extend(f"{where}: {x}" for x in problems)
            passed += not problems
    return report("random interrupts", failures, passed)


if __name__ == "__main__":
    sys.exit(main())
