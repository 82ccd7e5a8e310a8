#!/usr/bin/env python3
"""SIGINT ends a native run with exit code 255: the console is written out,
nothing goes to standard error, and no other file is completed."""

import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time

BANNER = b"\r\n MORVAX`S BRISKEL WORKING...\r\n"


def interrupt_while_blocked(binary, console_is_pipe):
    """The list file is a FIFO with no writer, so the run waits in its open."""
    with tempfile.TemporaryDirectory(prefix="briskel-sigint-") as work:
        os.mkfifo(os.path.join(work, "L.LST"))
        for name, data in (("C.TXT", b"0   Main\r\n"), ("S.TXT", b"1\r\n")):
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            stdout = subprocess.PIPE if console_is_pipe else out
            process = subprocess.Popen([binary, "L.LST", "./", "C.TXT", "O", "7", "100", "S.TXT"],
                                       cwd=work, stdin=subprocess.DEVNULL, stdout=stdout, stderr=err)
            time.sleep(0.3)
            process.send_signal(signal.SIGINT)
            piped, _ = process.communicate(timeout=30)
            out.seek(0)
            err.seek(0)
            console = piped if console_is_pipe else out.read()
            problems = []
            if process.returncode != 255:
                problems.append(f"exit code {process.returncode}, expected 255")
            if console != BANNER:
                problems.append(f"console {console!r}, expected the banner")
            if err.read():
                problems.append("something on standard error")
            if os.path.exists(os.path.join(work, "O7.DAT")):
                problems.append("a conference list file appeared")
            return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    binary = os.path.abspath(parser.parse_args().binary)
    failed = 0
    for console_is_pipe in (False, True):
        what = "console on a pipe" if console_is_pipe else "console in a file"
        problems = interrupt_while_blocked(binary, console_is_pipe)
        for p in problems:
            print(f"FAIL {what}: {p}")
        failed += bool(problems)
    print(f"sigint: {2 - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
