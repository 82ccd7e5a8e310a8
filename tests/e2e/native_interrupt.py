#!/usr/bin/env python3
"""SIGINT ends a run with exit code 255: the console is written out, nothing goes
to standard error, and the run stops where it is.

Two moments: while the run waits in the open of a FIFO with no writer (POSIX
only: Wine does not block there), and in the middle of a long job. A SIGINT
that was ignored when the run started stays ignored (POSIX). With
--runner tests/wine/run the same signal reaches briskel.exe as CTRL_C_EVENT.
"""

import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time

BANNER = b"\r\n MORVAX`S BRISKEL WORKING...\r\n"


def interrupt(command, console_is_pipe, blocked, delay):
    with tempfile.TemporaryDirectory(prefix="briskel-sigint-") as work:
        if blocked:
            os.mkfifo(os.path.join(work, "L.LST"))
            conferences = b"0   Main\r\n"
        else:
            with open(os.path.join(work, "L.LST"), "wb") as f:
                f.write(b"A,100,x\r\n" * 1000000)
            conferences = b"0   Main\r\n" * 5000
            # A device gets every matching line's pass, so the job is long; Windows
            # takes NUL.DAT for its NUL device by itself.
            os.symlink(os.devnull, os.path.join(work, "NUL.DAT"))
        for name, data in (("C.TXT", conferences), ("S.TXT", b"1\r\n")):
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            stdout = subprocess.PIPE if console_is_pipe else out
            process = subprocess.Popen(command + ["L.LST", "./", "C.TXT", "NU", "L", "100", "S.TXT"],
                                       cwd=work, stdin=subprocess.DEVNULL, stdout=stdout, stderr=err)
            time.sleep(delay)
            process.send_signal(signal.SIGINT)
            piped, _ = process.communicate(timeout=60)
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
            if set(os.listdir(work)) - {"L.LST", "C.TXT", "S.TXT", "NUL.DAT"}:
                problems.append(f"a file appeared: {sorted(os.listdir(work))}")
            return problems


def write_to_fifo_reader(fifo, data, process):
    """Writes to the FIFO once `process` has it open for reading; False when the
    process ended first (a plain open for writing would wait for ever)."""
    while True:
        try:
            fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
            break
        except OSError:  # no reader yet, or no more
            if process.poll() is not None:
                return False
            time.sleep(0.01)
    os.set_blocking(fd, True)
    os.write(fd, data)
    os.close(fd)
    return True


def ignored_at_start(command):
    """Started with SIGINT ignored (a background job of a non-interactive shell),
    briskel keeps it ignored: the run goes on to its end."""
    with tempfile.TemporaryDirectory(prefix="briskel-sigign-") as work:
        os.mkfifo(os.path.join(work, "L.LST"))
        for name, data in (("C.TXT", b"0   Main\r\n"), ("S.TXT", b"1\r\n")):
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            process = subprocess.Popen(
                command + ["L.LST", "./", "C.TXT", "O", "7", "100", "S.TXT"], cwd=work,
                stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_IGN))
            time.sleep(0.5)
            process.send_signal(signal.SIGINT)
            time.sleep(0.2)
            if not write_to_fifo_reader(os.path.join(work, "L.LST"), b"A,100,x\r\n", process):
                return [f"the SIGINT ended the run, exit code {process.returncode}"]
            process.wait(timeout=60)
            out.seek(0)
            err.seek(0)
            problems = []
            if process.returncode != 0:
                problems.append(f"exit code {process.returncode}, expected 0")
            if out.read() != BANNER or err.read():
                problems.append("the console or standard error is not as after a whole run")
            if not os.path.exists(os.path.join(work, "O7.DAT")):
                problems.append("the run did not write its list")
            return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--runner", help="a program that runs the binary, such as tests/wine/run")
    options = parser.parse_args()
    command = [os.path.abspath(options.binary)]
    delay = 0.5
    moments = [("waiting in an open", True), ("in the middle of the job", False)]
    if options.runner:
        command.insert(0, os.path.abspath(options.runner))
        delay = 5.0
        moments = moments[1:]
    passed = failed = 0
    for what, blocked in moments:
        for console_is_pipe in (False, True):
            where = f"{what}, console on a {'pipe' if console_is_pipe else 'file'}"
            problems = interrupt(command, console_is_pipe, blocked, delay)
            for p in problems:
                print(f"FAIL {where}: {p}")
            failed += bool(problems)
            passed += not problems
    if not options.runner:
        problems = ignored_at_start(command)
        for p in problems:
            print(f"FAIL ignored at start: {p}")
        failed += bool(problems)
        passed += not problems
    print(f"sigint: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
