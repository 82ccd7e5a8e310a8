#!/usr/bin/env python3
"""Runs the shared end-to-end cases against briskel.exe under Wine.

Wine rebuilds the Windows command line from the arguments it is given, so each
case's command tail is handed over as its blank-separated words (or its argv),
and bytes 80h-FFh travel as the characters of code page 1252 that they stand for.
"""

import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cases  # noqa: E402

WINE_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine", "run")


def as_wine_argument(word):
    try:
        return word.decode("cp1252")
    except UnicodeDecodeError:
        return None


def run_case(binary, case):
    arguments = [as_wine_argument(w) for w in case.words()]
    if None in arguments:
        return "an argument byte has no character in code page 1252"
    env = dict(os.environ, LC_ALL="C.UTF-8")
    return cases.run_and_compare(case, [WINE_RUN, binary] + arguments, env=env, timeout=120)


if __name__ == "__main__":
    sys.exit(cases.main_for("windows", run_case))
