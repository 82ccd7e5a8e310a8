#!/usr/bin/env python3
"""Under Wine, what the Windows build asks of the system where the harm would
show only after a power loss, read from Wine's relay trace of the real run: on
every path that puts a list in place (no old list, one that differs at once,
one that differs in its last line and makes its pass again), the new file is
created CREATE_NEW, written, flushed (FlushFileBuffers) after its last write,
and only then renamed over the list through its own handle
(SetFileInformationByHandle, FileRenameInfo); an equal list is neither
created, flushed nor renamed.

  windows_call_order.py --binary briskel.exe
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import ARGS, OUTPUT, report, write_files  # noqa: E402

CALL = re.compile(r"^([0-9a-f]+):(Call|Ret)  ?KERNEL32\.(\w+)\((.*?)\)(?: retval=([0-9a-f]+))?")
FILE_RENAME_INFO = "00000003"
CREATE_NEW = "00000001"


def board():
    lines = b"".join(b"%-4d%-31s 1\r\n" % (i % 200, b"Conference %d" % i) for i in range(6000))
    return {"L.LST": b"A,100,x\r\n", "C.TXT": lines, "S.TXT": b"1" * 255 + b"\r\n"}


def traced(binary, work, files):
    """The run's exit code and its kernel32 calls: (call or ret, name, arguments, retval)."""
    write_files(work, files)
    prefix = os.environ["BRISKEL_WINE_PREFIX"]
    env = dict(os.environ, WINEPREFIX=prefix, HOME=os.path.join(prefix, "home"),
               WINEDEBUG="-all,+relay", WINEDLLOVERRIDES="mscoree,mshtml=", LC_ALL="C.UTF-8")
    env.pop("DISPLAY", None)
    with tempfile.TemporaryFile() as trace:
        code = subprocess.run(["wine", binary] + ARGS, cwd=work, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=trace, env=env,
                              timeout=300).returncode
        trace.seek(0)
        calls = []
        for line in trace.read().decode(errors="replace").splitlines():
            m = CALL.match(line)
            if m:
                calls.append(m.groups())
    # The run's own thread: the one that creates its new file or opens its inputs.
    ours = {t for t, kind, name, args, _ in calls if name.startswith("CreateFile") and "L.LST" in args}
    return code, [c[1:] for c in calls if c[0] in ours]


def order_problems(calls):
    creates = [i for i, (kind, name, args, _) in enumerate(calls)
               if kind == "Call" and name == "CreateFileW" and ".briskel-" in args]
    if len(creates) != 1:
        return [f"{len(creates)} new files created"]
    at = creates[0]
    problems = []
    # The relay shows each argument's whole register: the low 32 bits are the value.
    if args_of(calls[at])[4][-8:].rjust(8, "0") != CREATE_NEW:
        problems.append(f"the new file is created with {args_of(calls[at])[4]}, not CREATE_NEW")
    handle = next((r for kind, name, _, r in calls[at + 1:] if kind == "Ret" and
                   name == "CreateFileW"), None)
    if handle is None:
        return problems + ["the new file's create never returned"]
    handle = handle.rjust(8, "0")[-8:]

    def on_handle(name, extra=None):
        return [i for i, c in enumerate(calls) if c[0] == "Call" and c[1] == name and
                args_of(c)[0][-8:] == handle and (extra is None or args_of(c)[1] == extra)]

    writes, flushes = on_handle("WriteFile"), on_handle("FlushFileBuffers")
    renames = on_handle("SetFileInformationByHandle", FILE_RENAME_INFO)
    if not renames:
        return problems + ["the new file is not renamed through its own handle"]
    if not flushes or (writes and flushes[-1] < writes[-1]) or flushes[-1] > renames[0]:
        problems.append("the new file is not flushed after its last write and before its rename")
    return problems


def args_of(call):
    return [a.strip() for a in call[2].split(",")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    files = board()
    failures, passed = [], 0
    with tempfile.TemporaryDirectory(prefix="briskel-worder-") as work:
        write_files(work, files)
        code, _ = traced(binary, work, files)
        with open(os.path.join(work, OUTPUT), "rb") as f:
            made = f.read()
    for what, changes, writes in (("no old list", {}, True),
                                  ("an old list that differs at once", {OUTPUT: b"x\r\n"}, True),
                                  ("an old list that differs in its last line",
                                   {OUTPUT: made[:-3] + b"X\r\n"}, True),
                                  ("an equal list", {OUTPUT: made}, False)):
        with tempfile.TemporaryDirectory(prefix="briskel-worder-") as work:
            code, calls = traced(binary, work, dict(files, **changes))
            problems = [] if code == 0 else [f"exit {code}"]
            if not calls:
                problems.append("no calls traced")
            elif writes:
                problems += order_problems(calls)
            elif any(c[0] == "Call" and c[1] in ("FlushFileBuffers", "SetFileInformationByHandle")
                     for c in calls):
                problems.append("an equal list was flushed or renamed")
            failures.extend(f"{what}: {p}" for p in problems)
            passed += not problems
    return report("windows call order", failures, passed)


if __name__ == "__main__":
    sys.exit(main())
