#!/usr/bin/env python3
"""Faults the system makes by itself: a full file system (also behind a link, and
in a folder where the list cannot be removed), /dev/full, a directory where a
file should be, a FIFO as the list file or the output, a console whose reader has gone,
another user's copy of the list in a sticky folder."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import ARGS, BANNER, OUTPUT, report, run, sanitizer_env  # noqa: E402

CONFERENCES = b"".join(b"0   Conference %-16d 1\r\n" % i for i in range(6000))
INPUTS = {"L.LST": b"A,100,x\r\n", "C.TXT": CONFERENCES, "S.TXT": b"1" * 255 + b"\r\n"}


def expect(failures, what, condition, detail=""):
    if not condition:
        failures.append(f"{what}{': ' + detail if detail else ''}")
    return condition


PREVIOUS = b"the list an earlier run left\r\n"


def full_file_system(binary, failures, notes):
    """The disk fills while the list is written: the list that stood before stays
    as it was, and the new file goes."""
    with tempfile.TemporaryDirectory(prefix="briskel-full-") as work:
        small = mounted_small_tmpfs(work, notes, "full file system")
        if small is None:
            return 0
        try:
            with open(os.path.join(small, OUTPUT), "wb") as f:
                f.write(PREVIOUS)
            r = run(binary, INPUTS, args=["L.LST", "./", "C.TXT", "SMALL/O", "7", "100", "S.TXT"],
                    env=sanitizer_env(), work=work)
            ok = expect(failures, "full file system: exit code 1", r.code == 1, str(r.code))
            ok &= expect(failures, "full file system: the reason",
                         r.stderr == b'briskel: cannot write "./SMALL/O7.DAT": No space left on device\n',
                         repr(r.stderr))
            with open(os.path.join(small, OUTPUT), "rb") as f:
                ok &= expect(failures, "full file system: the list before stays", f.read() == PREVIOUS)
            ok &= expect(failures, "full file system: no new file stays",
                         os.listdir(small) == [OUTPUT], str(os.listdir(small)))
            ok &= expect(failures, "full file system: the banner", r.stdout == BANNER)
            return 1 if ok else 0
        finally:
            subprocess.run(["umount", small])


def mounted_small_tmpfs(work, notes, what):
    """A 16 KiB tmpfs at work/SMALL, or None (with a note) where that cannot be."""
    if os.geteuid() != 0:
        notes.append(f"{what}: skipped, mounting a tmpfs needs root")
        return None
    small = os.path.join(work, "SMALL")
    os.mkdir(small)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs", small],
                             capture_output=True)
    if mounted.returncode != 0:
        notes.append(f"{what}: skipped, mount refused: {mounted.stderr.decode().strip()}")
        return None
    return small


def links(binary, failures, notes):
    """A list's name that is a link is replaced by the list; its target is never
    written. A link to one of the inputs is refused and left as it is."""
    passed = 0
    with tempfile.TemporaryDirectory(prefix="briskel-link-") as work:
        elsewhere = os.path.join(work, "ELSEWHERE")
        os.mkdir(elsewhere)
        target = os.path.join(elsewhere, "REAL.DAT")
        with open(target, "wb") as f:
            f.write(b"a file the link was planted to point at\r\n")
        os.symlink(target, os.path.join(work, OUTPUT))
        r = run(binary, INPUTS, env=sanitizer_env(), work=work)
        ok = expect(failures, "a link: exit code", r.code == 0, f"{r.code} {r.stderr!r}")
        ok &= expect(failures, "a link: its target is not written",
                     open(target, "rb").read() == b"a file the link was planted to point at\r\n")
        output = os.path.join(work, OUTPUT)
        ok &= expect(failures, "a link: the list takes its name",
                     not os.path.islink(output) and open(output, "rb").read().startswith(b"Conference 0"))
        passed += ok
    with tempfile.TemporaryDirectory(prefix="briskel-link-") as work:
        os.symlink("S.TXT", os.path.join(work, OUTPUT))
        r = run(binary, INPUTS, env=sanitizer_env(), work=work)
        ok = expect(failures, "a link to an input: refused",
                    (r.code, r.stderr) == (1, b'briskel: cannot create "./O7.DAT": '
                                              b'it is one of the files this run reads\n'),
                    f"{r.code} {r.stderr!r}")
        ok &= expect(failures, "a link to an input: the link stays",
                     os.readlink(os.path.join(work, OUTPUT)) == "S.TXT")
        passed += ok
    return passed


def folder_takes_no_new_file(binary, failures, notes):
    """A list in a folder where no file may be made: the run cannot write its new
    list beside the old one, says so, and leaves the old one as it was."""
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        notes.append("a folder that takes no new file: skipped, needs root and setpriv")
        return 0
    with tempfile.TemporaryDirectory(prefix="briskel-nodir-") as work:
        os.chmod(work, 0o755)
        folder = os.path.join(work, "LOCKED")
        os.mkdir(folder)
        output = os.path.join(folder, OUTPUT)
        with open(output, "wb") as f:
            f.write(PREVIOUS)
        os.chmod(output, 0o666)
        os.chmod(folder, 0o555)
        # As root the folder's mode would not count: run as nobody.
        command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", binary]
        r = run(command[0], INPUTS, args=command[1:] + ["L.LST", "LOCKED/", "../C.TXT", "O", "7",
                                                          "100", "../S.TXT"],
                env=sanitizer_env(), work=work)
        ok = expect(failures, "a folder that takes no new file: exit code and line",
                    (r.code, r.stderr) ==
                    (1, b'briskel: cannot create "LOCKED/O7.DAT": Permission denied\n'),
                    f"{r.code} {r.stderr!r}")
        ok &= expect(failures, "a folder that takes no new file: the old list stays",
                     open(output, "rb").read() == PREVIOUS and os.listdir(folder) == [OUTPUT])
        return 1 if ok else 0


def another_users_copy(binary, failures, notes):
    """A sticky board folder where another user planted the list's name, open to
    all, with the very bytes the run makes (the inputs are readable): the run
    does not leave it standing as its list (that user could rewrite it at
    will); the sticky bit refuses the rename, and the run ends 1, as it does
    for a plant of other bytes. The run's own equal list is left alone."""
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        notes.append("another user's copy: skipped, needs root and setpriv")
        return 0
    own_bytes = run(binary, INPUTS, env=sanitizer_env()).files[OUTPUT]
    passed = 0
    for what, planted, owner, code in (
            ("another user's exact copy", own_bytes, 4243, 1),
            ("another user's other bytes", PREVIOUS, 4243, 1),
            ("the run's own equal list", own_bytes, 65534, 0)):
        with tempfile.TemporaryDirectory(prefix="briskel-sticky-") as work:
            os.chmod(work, 0o755)
            board = os.path.join(work, "BOARD")
            os.mkdir(board)
            os.chmod(board, 0o1777)
            output = os.path.join(board, OUTPUT)
            with open(output, "wb") as f:
                f.write(planted)
            os.chmod(output, 0o666 if owner != 65534 else 0o644)
            os.chown(output, owner, owner)
            before = os.stat(output)
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", binary]
            r = run(command[0], INPUTS, args=command[1:] + ["L.LST", "BOARD/", "../C.TXT", "O",
                                                              "7", "100", "../S.TXT"],
                    env=sanitizer_env(), work=work)
            after = os.stat(output)
            ok = expect(failures, f"{what} in a sticky folder: exit code", r.code == code,
                        f"{r.code} {r.stderr!r}")
            ok &= expect(failures, f"{what} in a sticky folder: the file stays as it was",
                         open(output, "rb").read() == planted and
                         (after.st_ino, after.st_uid) == (before.st_ino, before.st_uid))
            ok &= expect(failures, f"{what} in a sticky folder: nothing left beside it",
                         os.listdir(board) == [OUTPUT], str(os.listdir(board)))
            passed += ok
    return passed


def mode_and_owner_kept(binary, failures, notes):
    """The list that replaces another keeps its mode, and its owner and group
    where the run may give them; a new list gets what a new file gets."""
    passed = 0
    with tempfile.TemporaryDirectory(prefix="briskel-mode-") as work:
        output = os.path.join(work, OUTPUT)
        with open(output, "wb") as f:
            f.write(PREVIOUS)
        os.chmod(output, 0o640)
        owner = (65534, 65534) if os.geteuid() == 0 else (os.getuid(), os.getgid())
        if os.geteuid() == 0:
            os.chown(output, *owner)
        r = run(binary, INPUTS, env=sanitizer_env(), work=work)
        status = os.stat(output)
        passed += expect(failures, "mode and owner kept",
                         (r.code, status.st_mode & 0o7777, (status.st_uid, status.st_gid)) ==
                         (0, 0o640, owner),
                         f"{r.code} {oct(status.st_mode)} {status.st_uid}:{status.st_gid}")
    with tempfile.TemporaryDirectory(prefix="briskel-mode-") as work:
        umask = os.umask(0o027)
        try:
            r = run(binary, INPUTS, env=sanitizer_env(), work=work)
        finally:
            os.umask(umask)
        status = os.stat(os.path.join(work, OUTPUT))
        passed += expect(failures, "a new list's mode", (r.code, status.st_mode & 0o7777) == (0, 0o640),
                         f"{r.code} {oct(status.st_mode)}")
    return passed


def console_reader_gone(binary, failures, notes):
    """The first failure's line comes even when the console fails as the run ends."""
    with tempfile.TemporaryDirectory(prefix="briskel-pipe-") as work:
        files = dict(INPUTS)
        del files["C.TXT"]
        for name, data in files.items():
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
        reader, writer = os.pipe()
        os.close(reader)
        try:
            p = subprocess.run([binary] + ARGS, cwd=work, stdout=writer, stderr=subprocess.PIPE,
                               env=sanitizer_env(), timeout=60)
        finally:
            os.close(writer)
        ok = expect(failures, "console reader gone: the first failure, then the console's",
                    (p.returncode, p.stderr) ==
                    (1, b'briskel: cannot open "./C.TXT" for reading: No such file or directory\n'
                        b"briskel: cannot write standard output: Broken pipe\n"),
                    f"{p.returncode} {p.stderr!r}")
        return 1 if ok else 0


def dev_full(binary, failures, notes):
    passed = 0
    with tempfile.TemporaryDirectory(prefix="briskel-devfull-") as work:
        os.symlink("/dev/full", os.path.join(work, OUTPUT))
        r = run(binary, INPUTS, env=sanitizer_env(), work=work)
        ok = expect(failures, "/dev/full as the list: exit code 1", r.code == 1, str(r.code))
        ok &= expect(failures, "/dev/full as the list: the reason",
                     r.stderr == b'briskel: cannot write "./O7.DAT": No space left on device\n',
                     repr(r.stderr))
        ok &= expect(failures, "/dev/full as the list: a device is not removed",
                     os.path.islink(os.path.join(work, OUTPUT)))
        passed += ok
    with tempfile.TemporaryDirectory(prefix="briskel-devfull-") as work:
        for name, data in INPUTS.items():
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
        with open("/dev/full", "wb") as console:
            p = subprocess.run([binary] + ARGS, cwd=work, stdout=console, stderr=subprocess.PIPE,
                               env=sanitizer_env(), timeout=60)
        ok = expect(failures, "/dev/full as the console: exit code 1", p.returncode == 1)
        ok &= expect(failures, "/dev/full as the console: the reason",
                     p.stderr == b"briskel: cannot write standard output: No space left on device\n",
                     repr(p.stderr))
        ok &= expect(failures, "/dev/full as the console: the list is not finished",
                     not os.path.exists(os.path.join(work, OUTPUT)))
        passed += ok
    return passed


def directories(binary, failures, notes):
    passed = 0
    with tempfile.TemporaryDirectory(prefix="briskel-dir-") as work:
        os.mkdir(os.path.join(work, "LISTDIR"))
        r = run(binary, INPUTS, args=["LISTDIR"] + ARGS[1:], env=sanitizer_env(), work=work)
        passed += expect(failures, "a directory as the list file",
                         (r.code, r.stderr) == (1, b'briskel: cannot open "LISTDIR" for reading: Is a directory\n'),
                         f"{r.code} {r.stderr!r}")
    with tempfile.TemporaryDirectory(prefix="briskel-dir-") as work:
        os.mkdir(os.path.join(work, OUTPUT))
        r = run(binary, INPUTS, env=sanitizer_env(), work=work)
        passed += expect(failures, "a directory as the conference list file",
                         (r.code, r.stderr) == (1, b'briskel: cannot create "./O7.DAT": Is a directory\n'),
                         f"{r.code} {r.stderr!r}")
    return passed


def fifo_list(binary, failures, notes):
    with tempfile.TemporaryDirectory(prefix="briskel-fifo-") as work:
        files = dict(INPUTS)
        del files["L.LST"]
        os.mkfifo(os.path.join(work, "L.LST"))

        def feed():
            with open(os.path.join(work, "L.LST"), "wb") as f:
                for i in range(2000):
                    f.write(b"U%d,%d,x\r\n" % (i, 100 if i == 1999 else 50))
                    f.flush()

        writer = threading.Thread(target=feed)
        writer.start()
        r = run(binary, files, env=sanitizer_env(), work=work)
        writer.join()
        ok = expect(failures, "a FIFO as the list file: exit code 0", r.code == 0, f"{r.code} {r.stderr!r}")
        ok &= expect(failures, "a FIFO as the list file: the list",
                     r.files.get(OUTPUT, b"").count(b"\r\n") == 6000)
        return 1 if ok else 0


def fifo_conference_file(binary, failures, notes):
    """A FIFO as the conference file, with several matching lines: read once, it
    gives the list a regular file gives, and the run neither hangs nor empties it."""
    conferences = b"".join(b"0   Conference %-16d 1\r\n" % i for i in range(3000))
    files = {"L.LST": b"A,100,x\r\nB,100,x\r\nC,100,x\r\n", "S.TXT": b"1" * 255 + b"\r\n"}
    expected = run(binary, dict(files, **{"C.TXT": conferences}), env=sanitizer_env()).files.get(OUTPUT)
    with tempfile.TemporaryDirectory(prefix="briskel-fifo-") as work:
        os.mkfifo(os.path.join(work, "C.TXT"))

        def feed():
            with open(os.path.join(work, "C.TXT"), "wb") as f:
                f.write(conferences)

        writer = threading.Thread(target=feed)
        writer.start()
        try:
            r = run(binary, files, env=sanitizer_env(), work=work, timeout=60)
        except subprocess.TimeoutExpired:
            failures.append("a FIFO as the conference file: the run hung")
            open(os.path.join(work, "C.TXT"), "rb").close()  # lets the writer go
            return 0
        finally:
            writer.join()
        ok = expect(failures, "a FIFO as the conference file: exit code 0", r.code == 0,
                    f"{r.code} {r.stderr!r}")
        ok &= expect(failures, "a FIFO as the conference file: the list a regular file gives",
                     expected is not None and r.files.get(OUTPUT) == expected,
                     f"{len(r.files.get(OUTPUT) or b'')} bytes")
        return 1 if ok else 0


def fifo_output(binary, failures, notes):
    """A FIFO as the conference list file gets every matching line's pass."""
    with tempfile.TemporaryDirectory(prefix="briskel-fifo-") as work:
        files = {"L.LST": b"A,100,x\r\nB,50,x\r\nC,100,x\r\nD,100,x\r\n",
                 "C.TXT": b"0   One\r\n0   Two\r\n", "S.TXT": b"11\r\n"}
        fifo = os.path.join(work, OUTPUT)
        os.mkfifo(fifo)
        # Held open at both ends, the FIFO keeps what every pass writes (well
        # within its capacity) until the run is over.
        reading = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        holding = os.open(fifo, os.O_WRONLY)
        try:
            r = run(binary, files, env=sanitizer_env(), work=work)
        finally:
            os.close(holding)
        os.set_blocking(reading, True)
        with os.fdopen(reading, "rb") as f:
            received = f.read()
        ok = expect(failures, "a FIFO as the output: exit code 0", r.code == 0,
                    f"{r.code} {r.stderr!r}")
        ok &= expect(failures, "a FIFO as the output: one pass per matching line",
                     received == b"One\r\nTwo\r\n" * 3, repr(received))
        ok &= expect(failures, "a FIFO as the output stays", os.path.exists(os.path.join(work, OUTPUT)))
        return 1 if ok else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    binary = os.path.abspath(parser.parse_args().binary)
    failures, notes, passed = [], [], 0
    for test in (full_file_system, links, folder_takes_no_new_file, another_users_copy,
                 mode_and_owner_kept,
                 console_reader_gone, dev_full, directories, fifo_list, fifo_conference_file,
                 fifo_output):
        passed += test(binary, failures, notes)
    return report("real faults", failures, passed, "\n".join(notes))


if __name__ == "__main__":
    sys.exit(main())
