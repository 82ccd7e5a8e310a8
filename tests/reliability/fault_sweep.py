#!/usr/bin/env python3
"""Fails every system call of a clean run, one at a time, and checks that the run
ends as the failure policy says and that nothing is lost. Then makes every read
and write move only a few bytes, which must change nothing at all."""

import argparse
import errno
import os
import re
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import BANNER, OUTPUT, changed_inputs, report, run, sanitizer_env  # noqa: E402

PREVIOUS = b"the list an earlier run left\r\n"
# fchown's EPERM is what a process that may not give a file away gets, and is
# not a failure: it fails with EIO here.
# An old list that may not be read (EACCES) is replaced without a look: no
# failure, so opens fail with EIO here.
ERRNO_BY_KIND = {"open": errno.EIO, "create": errno.EACCES, "read": errno.EIO,
                 "write": errno.ENOSPC, "close": errno.EIO, "fstat": errno.EIO,
                 "ftruncate": errno.EIO, "unlink": errno.EIO, "lstat": errno.EIO,
                 "stat": errno.EACCES, "rename": errno.EACCES, "fsync": errno.EIO,
                 "fchmod": errno.EIO, "fchown": errno.EIO, "getentropy": errno.ENOSYS,
                 "fcntl": errno.EBADF, "fdopendir": errno.ENOMEM, "readdir": errno.EIO,
                 "fstatat": errno.EIO, "unlinkat": errno.EIO, "closedir": errno.EIO,
                 "lseek": errno.EIO}
# The calls that a signal can interrupt before they do anything.
EINTR_KINDS = ("open", "create", "read", "write", "fsync", "close")
NAMES = [b'"L.LST"', b'"./C.TXT"', b'"./S.TXT"', b'"./O7.DAT"', b"standard output"]


def conference_lines(count):
    return b"".join(b"%-4d%-31s %d\r\n" % (i % 300, b"Conference %d" % i, i % 2) for i in range(count))


def scenarios():
    base = {"C.TXT": conference_lines(20), "S.TXT": b"1*1*11**11*1*1*11*1\r\n", OUTPUT: PREVIOUS}
    yield "no match", dict(base, **{"L.LST": b"A,200,x\r\nB,10,y\r\n"}), "file"
    yield "one match", dict(base, **{"L.LST": b"A,200,x\r\nB,100,y\r\n"}), "file"
    no_list = {n: d for n, d in base.items() if n != OUTPUT}
    yield "one match, no list before", dict(no_list, **{"L.LST": b"B,100,y\r\n"}), "file"
    yield "three matches", dict(base, **{"L.LST": b"A,100,x\r\nB,100,y\r\nC,9,z\r\nD,100,"}), "file"
    yield "many buffers", dict(base, **{"L.LST": b"A,100,x\r\n", "C.TXT": conference_lines(7000),
                                        "S.TXT": b"1" * 255 + b"\r\n"}), "file"
    yield "console on a pipe", dict(base, **{"L.LST": b"A,100,x\r\nB,100,y\r\n"}), "pipe"
    # The list itself stands there already, or differs from it in its last byte
    # only: filled in by main() from a clean run.
    many = dict(base, **{"L.LST": b"A,100,x\r\n", "C.TXT": conference_lines(7000),
                         "S.TXT": b"1" * 255 + b"\r\n"})
    yield "an equal list", many, "equal"
    yield "a list that differs in its last byte", many, "last byte"
    # A list file of several reads that matches in its first block: its later
    # reads fail after the list is in place.
    long_list = b"A,100,x\r\n" + b"".join(b"U%d,%d,x\r\n" % (i, 200 + i % 50) for i in range(20000))
    yield "a list file of several reads", dict(base, **{"L.LST": long_list}), "file"


def calls_of(binary, files, console, log):
    if os.path.exists(log):
        os.remove(log)
    clean = run(binary, files, env=sanitizer_env({"LD_PRELOAD": INJECTOR, "BRISKEL_FAULT_LOG": log}),
                console=console)
    with open(log) as f:
        return clean, [line.split() for line in f if line.strip()]


def check_fault(binary, name, files, console, clean, sequence, position, failures):
    kind, fd = sequence[position]
    number = sum(1 for k, _ in sequence[:position + 1] if k == kind)
    err = ERRNO_BY_KIND[kind]
    r = run(binary, files, console=console,
            env=sanitizer_env({"LD_PRELOAD": INJECTOR, "BRISKEL_FAULT": f"{kind}:{number}:{err}"}))
    where = f"{name}: {kind} #{number} (fd {fd}) failing with {errno.errorcode[err]}"
    problems = []
    first_open = next(i for i, (k, _) in enumerate(sequence) if k == "open")
    first_console_look = next(i for i, (k, f) in enumerate(sequence) if f == "1")
    listing = [i for i, (k, _) in enumerate(sequence) if k in ("fdopendir", "closedir")]
    in_clean_up = len(listing) == 2 and listing[0] - 1 <= position <= listing[1]
    if first_console_look < position < first_open or in_clean_up:
        # An input that cannot be examined before the banner is left to its
        # open, which here succeeds; the clean-up of leftovers (from the open
        # of the folder to its close) never fails a run: the run is as clean
        # as without the fault.
        if (r.code, r.stdout, r.stderr, r.files) != (0, clean.stdout, b"", clean.files):
            failures.append(f"{where}: the run differs from the clean one: {r.code} {r.stderr!r}")
            return False
        return True
    if r.code != 1:
        problems.append(f"exit code {r.code}")
    lines = r.stderr.splitlines()
    if len(lines) != 1 or not r.stderr.endswith(b"\n"):
        problems.append(f"stderr {r.stderr[:300]!r} is not one line")
    else:
        line = lines[0]
        if not line.startswith(b"briskel: cannot ") or not any(n in line for n in NAMES):
            problems.append(f"stderr {line!r} names no file")
        if not line.endswith(os.strerror(err).encode()):
            problems.append(f"stderr {line!r} does not give the reason")
    # Descriptor 1 is the console: examined first, written at the end. Later
    # looks at it only compare it with the files named. Before the first open,
    # the inputs are only examined, and the banner is not written yet.
    first_console_look = next(i for i, (k, f) in enumerate(sequence) if f == "1")
    console_failed = fd == "1" and (kind == "write" or position == first_console_look)
    if r.stdout != (b"" if console_failed else BANNER):
        problems.append(f"console {r.stdout!r}")
    inputs = {n: files[n] for n in ("L.LST", "C.TXT", "S.TXT")}
    problems.extend(f"{n} changed" for n in changed_inputs(inputs, r.files))
    # The list under its name is the one before the run until the rename puts
    # the new one there whole.
    renames = [i for i, (k, _) in enumerate(sequence) if k == "rename"]
    output = r.files.get(OUTPUT)
    expected = clean.files.get(OUTPUT) if renames and position > renames[0] else files.get(OUTPUT)
    if output != expected:
        problems.append(f"the list is {output!r:.80}, expected {expected!r:.80}")
    if set(r.files) - set(files) - ({OUTPUT} if expected is not None else set()):
        problems.append(f"new files {sorted(set(r.files) - set(files))}")
    failures.extend(f"{where}: {p}" for p in problems)
    return not problems


def check_second_fault(binary, name, files, first, log, failures):
    """The output is being written when `first` fails; then each call that clears
    it away fails in turn. The first failure's line must come first, a second line
    must tell what could not be done, and no half list may stay unless told."""
    kind, number, err = first
    env = {"LD_PRELOAD": INJECTOR, "BRISKEL_FAULT": f"{kind}:{number}:{err}",
           "BRISKEL_FAULT_LOG": log}
    if os.path.exists(log):
        os.remove(log)
    r = run(binary, files, env=sanitizer_env(env))
    with open(log) as f:
        calls = [line.split() for line in f if line.strip()]
    position = [i for i, (k, _) in enumerate(calls) if k == kind][number - 1]
    cleanup = calls[position + 1:]
    if not any(k == "unlink" for k, _ in cleanup) or set(r.files) != set(files) or \
            r.files.get(OUTPUT) != files.get(OUTPUT):
        failures.append(f"{name}: {kind} #{number}: the unfinished list was not removed")
        return 0
    passed = 0
    for i, (second_kind, fd) in enumerate(cleanup):
        second_number = sum(1 for k, _ in calls[:position + 1 + i + 1] if k == second_kind)
        second_err = ERRNO_BY_KIND[second_kind]
        r = run(binary, files, env=sanitizer_env({
            "LD_PRELOAD": INJECTOR,
            "BRISKEL_FAULT": f"{kind}:{number}:{err},{second_kind}:{second_number}:{second_err}"}))
        where = f"{name}: {kind} #{number}, then {second_kind} #{second_number} (fd {fd})"
        lines = r.stderr.splitlines()
        problems = []
        if r.code != 1:
            problems.append(f"exit code {r.code}")
        # The second line names the new file that stayed behind.
        if len(lines) != 2 or not lines[0].endswith(os.strerror(err).encode()) or \
                not re.match(rb'briskel: cannot ((empty|remove|close) "\./\.briskel-\d+-[0-9a-f]{8}"|'
                             rb'write standard output): ', lines[1]) or \
                not lines[1].endswith(os.strerror(second_err).encode()):
            problems.append(f"stderr {r.stderr!r}")
        if r.files.get(OUTPUT) != files.get(OUTPUT):
            problems.append("the list before the run was touched")
        left = [n for n in set(r.files) - set(files)]
        if left and not lines[1:2][0].startswith(b"briskel: cannot remove"):
            problems.append(f"{left} stayed behind, untold")
        for n in left:
            if r.files[n] and not lines[1:2][0].startswith(b"briskel: cannot empty"):
                problems.append(f"{n} stayed behind with {len(r.files[n])} bytes")
        failures.extend(f"{where}: {p}" for p in problems)
        passed += not problems
    return passed


def main():
    global INJECTOR
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--injector", required=True)
    parser.add_argument("--scratch", default="/tmp")
    options = parser.parse_args()
    INJECTOR = os.path.abspath(options.injector)
    binary = os.path.abspath(options.binary)
    log = os.path.join(options.scratch, f"briskel-fault-log-{os.getpid()}")
    failures, passed, counts = [], 0, []
    for name, files, console in scenarios():
        if console in ("equal", "last byte"):
            made = run(binary, dict(files, **{OUTPUT: b""}), env=sanitizer_env()).files[OUTPUT]
            files = dict(files, **{OUTPUT: made if console == "equal" else made[:-1] + b"x"})
            console = "file"
        clean, sequence = calls_of(binary, files, console, log)
        if name == "an equal list" and any(k in ("create", "rename", "fsync") or
                                           (k == "write" and fd != "1") for k, fd in sequence):
            failures.append(f"{name}: the run wrote: {sequence}")
        if clean.code != 0 or clean.stdout != BANNER or clean.stderr:
            failures.append(f"{name}: the clean run failed: {clean.code} {clean.stderr!r}")
            continue
        # The list file is read to its end, also once the list is in place:
        # its descriptor is the one read and never closed (it is open to the end).
        read_fds = [fd for k, fd in sequence if k == "read" and fd != "1"]
        last_close = {fd: i for i, (k, fd) in enumerate(sequence) if k == "close"}
        last_read = {fd: i for i, (k, fd) in enumerate(sequence) if k == "read"}
        open_to_the_end = [fd for fd in dict.fromkeys(read_fds)
                           if last_close.get(fd, -1) < last_read[fd]]
        list_fd = open_to_the_end[0] if open_to_the_end else None
        reads = sum(1 for k, fd in sequence if (k, fd) == ("read", list_fd))
        if reads < -(-len(files["L.LST"]) // 65536):
            failures.append(f"{name}: the list file ({len(files['L.LST'])} bytes) is read "
                            f"{reads} times, not to its end")
        for position in range(len(sequence)):
            passed += check_fault(binary, name, files, console, clean, sequence, position, failures)
        counts.append(f"{name}: {len(sequence)} failure points")
        # Errors that are no failure, each once: EINTR wherever a signal can
        # interrupt a call before it does anything; EAGAIN at an open, a read or
        # a write (a file server that restarts); EBUSY at the rename (another
        # program holds the list for a moment); ESTALE at the look (another
        # node's replacement); a folder's fsync that says EINVAL (a file system
        # that cannot sync one); fchmod's EPERM (one that keeps no modes). The
        # run is the clean one.
        benign = []
        for position, (kind, fd) in enumerate(sequence):
            number = sum(1 for k, _ in sequence[:position + 1] if k == kind)
            if kind in EINTR_KINDS:
                benign.append((kind, number, errno.EINTR, fd))
            if kind in ("open", "create", "read", "write"):
                benign.append((kind, number, errno.EAGAIN, fd))
            elif kind == "fchmod":
                benign.append((kind, number, errno.EPERM, fd))
            elif kind == "rename":
                benign.append((kind, number, errno.EBUSY, fd))
        if any(k == "lstat" for k, _ in sequence):
            benign.append(("lstat", 1, errno.ESTALE, "-"))
        fsyncs = [fd for k, fd in sequence if k == "fsync"]
        if len(fsyncs) > 1:  # the new file's, then its folder's
            benign.append(("fsync", len(fsyncs), errno.EINVAL, fsyncs[-1]))
        for kind, number, error, fd in benign:
            r = run(binary, files, console=console, env=sanitizer_env(
                {"LD_PRELOAD": INJECTOR, "BRISKEL_FAULT": f"{kind}:{number}:{error}"}))
            if (r.code, r.stdout, r.stderr, r.files) != (0, clean.stdout, b"", clean.files):
                failures.append(f"{name}: {kind} #{number} (fd {fd}) said "
                                f"{errno.errorcode[error]}: exit {r.code} {r.stderr[:200]!r}")
            else:
                passed += 1
        counts.append(f"{name}: {len(benign)} errors that are no failure")
        if name == "one match":
            # The write of the list itself fails: what clears it away fails next.
            writes = [i for i, (k, fd) in enumerate(sequence) if k == "write" and fd != "1"]
            number = sum(1 for k, fd in sequence[:writes[0] + 1] if k == "write")
            passed += check_second_fault(binary, name, files, ("write", number, errno.ENOSPC),
                                         log, failures)
        for mode in ({"BRISKEL_SHORT_READ": "1"}, {"BRISKEL_SHORT_READ": "7"},
                     {"BRISKEL_SHORT_WRITE": "1"}, {"BRISKEL_SHORT_WRITE": "5"},
                     {"BRISKEL_SHORT_READ": "3", "BRISKEL_SHORT_WRITE": "2"}):
            r = run(binary, files, console=console, env=sanitizer_env(dict(mode, LD_PRELOAD=INJECTOR)))
            same = (r.code, r.stdout, r.stderr, r.files) == (0, clean.stdout, b"", clean.files)
            if same:
                passed += 1
            else:
                failures.append(f"{name}: {mode} changed the run: {r.code} {r.stderr[:200]!r}")
    if os.path.exists(log):
        os.remove(log)
    return report("fault sweep", failures, passed, "\n".join(counts))


if __name__ == "__main__":
    sys.exit(main())
