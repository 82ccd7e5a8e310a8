#!/usr/bin/env python3
"""Runs the shared end-to-end cases against the native briskel binary."""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cases  # noqa: E402


def run_case(binary, case):
    argv = case.argv if case.argv is not None else [a for a in case.args.split(b" ") if a]
    return cases.run_and_compare(case, [binary] + argv)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--cases", required=True)
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    results, skipped = [], []
    for case in cases.load(options.cases):
        reason = case.skipped_on("native")
        if reason:
            skipped.append((case, reason))
        else:
            results.append((case, run_case(binary, case)))
    return cases.report("native", results, skipped)


if __name__ == "__main__":
    sys.exit(main())
