#!/usr/bin/env python3
"""Runs the shared end-to-end cases against a Linux briskel binary, directly or
under an emulator (BRISKEL_EMULATOR, such as "qemu-s390x -L /usr/s390x-linux-gnu")."""

import os
import shlex
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cases  # noqa: E402


EMULATOR = shlex.split(os.environ.get("BRISKEL_EMULATOR", ""))
cases.TEXT_LINE_END = b"\n"  # briskel-explain's lines end as POSIX text lines do


def run_case(binary, case):
    return cases.run_and_compare(case, EMULATOR + [binary] + case.words())


if __name__ == "__main__":
    sys.exit(cases.main_for("native", run_case))
