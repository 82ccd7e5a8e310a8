#!/usr/bin/env python3
"""What a run asks of the system where the harm would show only after a power
loss or in a hostile folder, read from the injector's trace of the real run:

- on every path that puts a list in place (no old list, one that differs at
  once, one that differs late and makes its pass again, several matching
  lines), the new file is created O_CREAT|O_EXCL|O_NOFOLLOW, written, synced
  after its last write and before its close, renamed over the list only then,
  and the folder is opened and synced after the rename;
- a list left alone (the very bytes) is neither created, synced nor renamed;
- an old list is opened for the comparison O_NOFOLLOW|O_NONBLOCK, and a device
  is opened for writing O_NONBLOCK|O_NOCTTY;
- a name changed between the look and the open (another FIFO renamed over the
  judged one, both with a reader) is refused: nothing reaches either FIFO.
"""

import argparse
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import ARGS, OUTPUT, launch, report, sanitizer_env, write_files  # noqa: E402



def flags_of(call):
    """The flags of a traced open, by name (the trace names them, the same on
    every processor)."""
    return set(call[2].split("|"))


def board(conferences):
    lines = b"".join(b"%-4d%-31s 1\r\n" % (i % 200, b"Conference %d" % i) for i in range(conferences))
    return {"L.LST": b"A,100,x\r\n", "C.TXT": lines, "S.TXT": b"1" * 255 + b"\r\n"}


def traced_run(options, work, files, extra_env=None):
    write_files(work, files)
    trace = os.path.join(work, "..", os.path.basename(work) + ".trace")
    if os.path.exists(trace):
        os.remove(trace)
    env = {"LD_PRELOAD": options.injector, "BRISKEL_TRACE": trace}
    env.update(extra_env or {})
    command, env = launch(options.binary, sanitizer_env(env))
    r = subprocess.run(command + ARGS, cwd=work, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env, timeout=120)
    with open(trace) as f:
        calls = [line.split() for line in f if line.strip()]
    os.remove(trace)
    return r, calls


def put_in_place_problems(calls):
    """What is wrong with the order of the calls that put a list in place."""
    problems = []
    creates = [i for i, c in enumerate(calls) if c[0] == "create" and ".briskel-" in c[3]]
    renames = [i for i, c in enumerate(calls) if c[0] == "rename"]
    if len(creates) != 1 or len(renames) != 1:
        return [f"{len(creates)} new files created and {len(renames)} renames"]
    at, renamed = creates[0], renames[0]
    fd, flags, name = calls[at][1], flags_of(calls[at]), calls[at][3]
    for flag in ("O_CREAT", "O_EXCL", "O_NOFOLLOW"):
        if flag not in flags:
            problems.append(f"the new file is created without {flag}")
    if calls[renamed][1] != name or not calls[renamed][2].endswith(OUTPUT):
        problems.append(f"the rename is {calls[renamed][1:]}, not of the new file")
    # The new file's own descriptor, up to its close.
    life = next((i for i in range(at + 1, len(calls)) if calls[i][:2] == ["close", fd]), None)
    if life is None:
        return problems + ["the new file is never closed"]
    writes = [i for i in range(at, life) if calls[i][:2] == ["write", fd]]
    syncs = [i for i in range(at, life) if calls[i][:2] == ["fsync", fd]]
    if not syncs or (writes and syncs[-1] < writes[-1]):
        problems.append("the new file is not synced after its last write")
    if life > renamed:
        problems.append("the new file is renamed before it is closed")
    folders = [i for i in range(renamed + 1, len(calls)) if calls[i][0] == "open" and
               "O_DIRECTORY" in flags_of(calls[i])]
    if not folders:
        return problems + ["the folder is not opened after the rename"]
    folder_fd = calls[folders[0]][1]
    if not any(c[:2] == ["fsync", folder_fd] for c in calls[folders[0]:]):
        problems.append("the folder is not synced after the rename")
    return problems


def check_paths(options, failures):
    files = board(6000)
    with tempfile.TemporaryDirectory(prefix="briskel-order-") as scratch:
        work = os.path.join(scratch, "first")
        r, calls = traced_run(options, work, files)
        with open(os.path.join(work, OUTPUT), "rb") as f:
            lst = f.read()
    late = lst[:-3] + b"X\r\n"
    paths = [("no old list", {}, True), ("an old list that differs at once", {OUTPUT: b"x\r\n"}, True),
             ("an old list that differs in its last line", {OUTPUT: late}, True),
             ("three matching lines", {"L.LST": b"A,100,x\r\nB,100,y\r\nC,100,z\r\n"}, True),
             ("an equal list", {OUTPUT: lst}, False)]
    passed = 0
    for what, changes, writes in paths:
        with tempfile.TemporaryDirectory(prefix="briskel-order-") as scratch:
            work = os.path.join(scratch, "w")
            r, calls = traced_run(options, work, dict(files, **changes))
            problems = [] if (r.returncode, r.stderr) == (0, b"") else [f"exit {r.returncode}"]
            if writes:
                problems += put_in_place_problems(calls)
            elif any(c[0] in ("create", "rename", "fsync") for c in calls):
                problems.append("an equal list was created, synced or renamed")
            if OUTPUT in changes:
                compared = [c for c in calls if c[0] == "open" and c[3].endswith(OUTPUT)]
                flags = flags_of(compared[0]) if compared else set()
                if not {"O_RDONLY", "O_NOFOLLOW", "O_NONBLOCK"} <= flags:
                    problems.append("the old list is not opened read-only, O_NOFOLLOW|O_NONBLOCK")
            failures.extend(f"{what}: {p}" for p in problems)
            passed += not problems
    # A device: written directly, opened without waiting and without becoming
    # the terminal of the process.
    with tempfile.TemporaryDirectory(prefix="briskel-order-") as work:
        os.symlink("/dev/null", os.path.join(work, OUTPUT))
        r, calls = traced_run(options, work, files)
        opened = [c for c in calls if c[0] == "open" and c[3].endswith(OUTPUT) and
                  "O_WRONLY" in flags_of(c)]
        flags = flags_of(opened[0]) if opened else set()
        if r.returncode != 0 or not {"O_NONBLOCK", "O_NOCTTY"} <= flags:
            failures.append(f"a device: exit {r.returncode}, opened {opened}")
        else:
            passed += 1
    return passed


def check_swapped_fifo(options, failures):
    """The judged FIFO is replaced by another FIFO between the look and the
    open; both have a reader, so an open of either would succeed."""
    with tempfile.TemporaryDirectory(prefix="briskel-swap-") as work:
        judged, other = os.path.join(work, OUTPUT), os.path.join(work, "OTHER")
        os.mkfifo(judged)
        os.mkfifo(other)
        readers = [os.open(p, os.O_RDONLY | os.O_NONBLOCK) for p in (judged, other)]
        r, _ = traced_run(options, work, board(3), {"BRISKEL_SWAP": f"./{OUTPUT}={other}"})
        got = b""
        for fd in readers:
            try:
                got += os.read(fd, 65536)
            except BlockingIOError:
                pass
            os.close(fd)
        if r.returncode != 1 or got or os.path.exists(other):
            failures.append(f"a FIFO swapped for another: exit {r.returncode} {r.stderr!r}, "
                            f"{len(got)} bytes written, swapped {not os.path.exists(other)}")
            return 0
    return 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--injector", required=True)
    options = parser.parse_args()
    options.binary, options.injector = os.path.abspath(options.binary), os.path.abspath(options.injector)
    failures = []
    passed = check_paths(options, failures) + check_swapped_fifo(options, failures)
    return report("call order", failures, passed)


if __name__ == "__main__":
    sys.exit(main())
