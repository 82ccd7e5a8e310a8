#!/usr/bin/env python3
"""Fails every system call of a clean run, one at a time, and checks that the run
ends as the failure policy says and that nothing is lost. Then makes every read
and write move only a few bytes, which must change nothing at all."""

import argparse
import errno
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import BANNER, OUTPUT, changed_inputs, report, run, sanitizer_env  # noqa: E402

PREVIOUS = b"the list an earlier run left\r\n"
ERRNO_BY_KIND = {"open": errno.EACCES, "create": errno.EACCES, "read": errno.EIO,
                 "write": errno.ENOSPC, "close": errno.EIO, "fstat": errno.EIO,
                 "ftruncate": errno.EIO, "unlink": errno.EIO}
NAMES = [b'"L.LST"', b'"./C.TXT"', b'"./S.TXT"', b'"./O7.DAT"', b"standard output"]


def conference_lines(count):
    return b"".join(b"%-4d%-31s %d\r\n" % (i % 300, b"Conference %d" % i, i % 2) for i in range(count))


def scenarios():
    base = {"C.TXT": conference_lines(20), "S.TXT": b"1*1*11**11*1*1*11*1\r\n", OUTPUT: PREVIOUS}
    yield "no match", dict(base, **{"L.LST": b"A,200,x\r\nB,10,y\r\n"}), "file"
    yield "one match", dict(base, **{"L.LST": b"A,200,x\r\nB,100,y\r\n"}), "file"
    yield "three matches", dict(base, **{"L.LST": b"A,100,x\r\nB,100,y\r\nC,9,z\r\nD,100,"}), "file"
    yield "many buffers", dict(base, **{"L.LST": b"A,100,x\r\n", "C.TXT": conference_lines(7000),
                                        "S.TXT": b"1" * 255 + b"\r\n"}), "file"
    yield "console on a pipe", dict(base, **{"L.LST": b"A,100,x\r\nB,100,y\r\n"}), "pipe"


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
    console_failed = fd == "1"
    if r.stdout != (b"" if console_failed else BANNER):
        problems.append(f"console {r.stdout!r}")
    inputs = {n: files[n] for n in ("L.LST", "C.TXT", "S.TXT")}
    problems.extend(f"{n} changed" for n in changed_inputs(inputs, r.files))
    truncates = [i for i, (k, _) in enumerate(sequence) if k == "ftruncate"]
    output = r.files.get(OUTPUT)
    if not truncates or position <= truncates[0]:
        if output != PREVIOUS:
            problems.append(f"the earlier list was touched: {output!r:.80}")
    elif output is not None and output != clean.files[OUTPUT]:
        problems.append(f"a half-written list was left: {len(output)} bytes")
    if set(r.files) - set(files):
        problems.append(f"new files {sorted(set(r.files) - set(files))}")
    failures.extend(f"{where}: {p}" for p in problems)
    return not problems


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
        clean, sequence = calls_of(binary, files, console, log)
        if clean.code != 0 or clean.stdout != BANNER or clean.stderr:
            failures.append(f"{name}: the clean run failed: {clean.code} {clean.stderr!r}")
            continue
        for position in range(len(sequence)):
            passed += check_fault(binary, name, files, console, clean, sequence, position, failures)
        counts.append(f"{name}: {len(sequence)} failure points")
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
