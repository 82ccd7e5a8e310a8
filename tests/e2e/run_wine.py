#!/usr/bin/env python3
"""Runs the shared end-to-end cases against briskel.exe under Wine.

Wine rebuilds the Windows command line from the arguments it is given, so each
case's command tail is handed over as its blank-separated words (or its argv),
and bytes 80h-FFh travel as the characters of code page 1252 that they stand for.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cases  # noqa: E402

WINE_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine", "run")


def as_wine_argument(word):
    try:
        return word.decode("cp1252")
    except UnicodeDecodeError:
        return None


def run_case(binary, case):
    words = case.argv if case.argv is not None else [a for a in case.args.split(b" ") if a]
    arguments = [as_wine_argument(w) for w in words]
    if None in arguments:
        return None
    env = dict(os.environ, LC_ALL="C.UTF-8")
    return cases.run_and_compare(case, [WINE_RUN, binary] + arguments, env=env, timeout=120)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--cases", required=True)
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    results, skipped = [], []
    for case in cases.load(options.cases):
        reason = case.skipped_on("windows")
        if not reason:
            problems = run_case(binary, case)
            if problems is None:
                reason = "an argument byte has no character in code page 1252"
            else:
                results.append((case, problems))
                continue
        skipped.append((case, reason))
    return cases.report("windows", results, skipped)


if __name__ == "__main__":
    sys.exit(main())
