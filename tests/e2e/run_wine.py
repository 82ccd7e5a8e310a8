#!/usr/bin/env python3
"""Runs the shared end-to-end cases against briskel.exe under Wine.

A case's command tail reaches briskel.exe byte for byte, as a Windows host would
hand it over: tests/wine/launch.cpp starts it through CreateProcessA with the
line read from a file. A case given as argv elements is handed to Wine itself,
which rebuilds the command line from them.

Every case given as a command tail runs a second time as a service or a GUI host
would start it: detached, with null standard handles. Then there is no console:
the same files and exit code, and not a byte anywhere else.
"""

import argparse
import copy
import os
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cases  # noqa: E402

WINE_RUN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine", "run")
# Wine's own start-up fails now and then unless address-space randomisation is off.
SETARCH = ["setarch", "x86_64", "-R"]


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def launched(launcher, binary, tail, flags=()):
    """The command that starts `binary` with this exact command tail, and the
    file that holds the line (the caller removes it)."""
    line = b'"' + windows_path(binary).encode() + b'"' + (b" " + tail if tail else b"")
    handle, path = tempfile.mkstemp(prefix="briskel-line-")
    with os.fdopen(handle, "wb") as f:
        f.write(line)
    return SETARCH + [WINE_RUN, launcher] + list(flags) + [windows_path(path)], path


def as_wine_argument(word):
    try:
        return word.decode("cp1252")
    except UnicodeDecodeError:
        return None


def without_console(case):
    """The case as it runs with no standard handles, or None if it cannot."""
    if case.args is None or case.console is not None:
        return None
    detached = copy.copy(case)
    detached.name = case.name + " (no console)"
    detached.stdout = b""
    detached.shows = []
    detached.stderr = None
    return detached


def run_case(options, binary, case, flags=()):
    env = dict(os.environ, LC_ALL="C.UTF-8")
    if case.args is None:
        arguments = [as_wine_argument(w) for w in case.words()]
        if None in arguments:
            return "an argument byte has no character in code page 1252"
        return cases.run_and_compare(case, SETARCH + [WINE_RUN, binary] + arguments, env=env,
                                     timeout=120)
    command, line_file = launched(options.launcher, binary, case.args, flags)
    try:
        return cases.run_and_compare(case, command, env=env, timeout=120)
    finally:
        os.remove(line_file)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--explain", help="briskel-explain.exe of the same build")
    parser.add_argument("--cases", required=True)
    parser.add_argument("--version", required=True, help="the version the build gives the project")
    options = parser.parse_args()
    options.launcher = os.path.abspath(options.launcher)
    binaries = {"briskel": os.path.abspath(options.binary)}
    if options.explain:
        binaries["explain"] = os.path.abspath(options.explain)
    results, skipped = [], []
    for case in cases.load(options.cases, options.version):
        outcome = case.skipped_on("windows", tuple(binaries))
        binary = binaries.get(case.build)
        outcome = outcome or run_case(options, binary, case)
        (skipped if isinstance(outcome, str) else results).append((case, outcome))
        detached = None if isinstance(outcome, str) else without_console(case)
        if detached is not None:
            results.append((detached, run_case(options, binary, detached,
                                               ("--detached", "--no-handles"))))
    return cases.report("windows", results, skipped)


if __name__ == "__main__":
    sys.exit(main())
