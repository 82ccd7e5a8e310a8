#!/usr/bin/env python3
"""SIGINT at random moments of a long run: always exit code 255, nothing on
standard error, nothing on the console beyond the banner, no process left."""

import argparse
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import (ARGS, BANNER, changed_inputs, read_files, report,  # noqa: E402
                    sanitizer_env, write_files)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--runs", type=int, default=40)
    parser.add_argument("--seed", type=int, default=1)
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    rng = random.Random(options.seed)
    files = {"L.LST": b"".join(b"U%d,%s,x\r\n" % (i, b"100" if i % 3 == 0 else b"7") for i in range(300000)),
             "C.TXT": b"".join(b"%-4d%-31s %d\r\n" % (i % 200, b"Area %d" % i, i % 2) for i in range(3000)),
             "S.TXT": b"1*" * 127 + b"\r\n"}
    failures, passed = [], 0
    with tempfile.TemporaryDirectory(prefix="briskel-int-") as work:
        write_files(work, files)
        for n in range(options.runs):
            delay = rng.uniform(0.15, 0.8)  # past start-up, where the handler is set
            console = rng.choice(["file", "pipe"])
            with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
                p = subprocess.Popen([binary] + ARGS, cwd=work, stdin=subprocess.DEVNULL,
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
            where = f"run {n} (SIGINT after {delay:.3f} s, console on a {console})"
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
            problems.extend(f"{n} changed" for n in changed_inputs(files, read_files(work)))
            failures.extend(f"{where}: {x}" for x in problems)
            passed += not problems
    return report("random interrupts", failures, passed)


if __name__ == "__main__":
    sys.exit(main())
