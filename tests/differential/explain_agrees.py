#!/usr/bin/env python3
"""briskel-explain agrees with briskel: on the random scenarios, the verdict
lines of a build's briskel-explain match, line for line, the list that the
native briskel writes for the same command line (admitted where the list holds
the name, @!@ where it holds @!@), it says the list is written exactly when
briskel writes one, and it leaves every file as it was.

  explain_agrees.py --native build/test/briskel --target native|qemu|dos|windows \\
      --explain BRISKEL-EXPLAIN [--emulator ...] [--launcher ...] [--count N] [--seed S]
"""

import argparse
import os
import re
import shlex
import shutil
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import run as differential  # noqa: E402
from scenarios import generate  # noqa: E402

VERDICT = re.compile(rb"^ *(\d+) (admitted|@!@     ) (.*)$")
WRITTEN = b"The list                written"


def verdicts(console):
    found = []
    for line in console.split(b"\r\n"):
        m = VERDICT.match(line)
        if m:
            found.append((m.group(2).strip(), m.group(3)))
    return found


def problems_of(scenario, reference, explained, fold_case, tally):
    def upper(files):
        return {n.upper(): d for n, d in files.items()} if fold_case else dict(files)
    given, after = upper(scenario.files), upper(explained.files)
    found = []
    if after != given:
        found.append(f"files changed: {sorted(set(after) ^ set(given)) or 'contents'}")
    if reference.code != 0:
        return found  # a failed run writes no list to compare with
    written = [n for n, d in upper(reference.files).items() if given.get(n) != d]
    says_written = WRITTEN in explained.console
    if bool(written) != says_written:
        found.append(f"briskel {'wrote' if written else 'wrote no'} list, explain says "
                     f"{'it is' if says_written else 'it is not'} written")
    if not written:
        return found
    lines = upper(reference.files)[written[0]].split(b"\r\n")[:-1]
    tally["lists"] += 1
    tally["lines"] += len(lines)
    told = verdicts(explained.console)
    if len(told) != len(lines):
        found.append(f"{len(told)} verdicts for a list of {len(lines)} lines")
        return found
    for number, ((verdict, rest), line) in enumerate(zip(told, lines), 1):
        # A name that is itself @!@ is admitted and still written as @!@.
        admitted_as_placeholder = verdict == b"admitted" and rest.startswith(b"@!@")
        if (verdict == b"@!@") != (line == b"@!@") and not admitted_as_placeholder:
            found.append(f"conference line {number}: explain says {verdict!r}, the list holds "
                         f"{line[:40]!r}")
            break
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--native", required=True, help="the native briskel, whose lists count")
    parser.add_argument("--target", choices=("native", "qemu", "dos", "windows"), required=True)
    parser.add_argument("--explain", required=True, help="the build's briskel-explain")
    parser.add_argument("--emulator", help="qemu: the emulator command")
    parser.add_argument("--launcher", help="windows: tests/wine/launch")
    parser.add_argument("--count", type=int, default=200)
    parser.add_argument("--seed", type=int, default=7)
    options = parser.parse_args()
    name = f"{options.target} explain"
    reference = differential.native_runner(os.path.abspath(options.native))
    explain = os.path.abspath(options.explain)
    fold_case, batch = False, 100
    if options.target == "native":
        target = differential.native_runner(explain)
    elif options.target == "qemu":
        emulator = shlex.split(options.emulator)
        if not shutil.which(emulator[0]):
            print(f"{name}: SKIPPED, {emulator[0]} is not installed")
            return differential.SKIPPED_EXIT
        target = differential.native_runner(explain, emulator)
    elif options.target == "dos":
        dosbox = shutil.which("dosbox")
        if not dosbox:
            print(f"{name}: SKIPPED, dosbox is not installed")
            return differential.SKIPPED_EXIT
        target, fold_case, batch = differential.dos_runner(explain, dosbox), True, 2000
    else:
        target = differential.windows_runner(explain, os.path.abspath(options.launcher))
    scenarios = [generate(options.seed * 1000003 + n) for n in range(options.count)]
    failed = 0
    tally = {"lists": 0, "lines": 0}
    for at in range(0, len(scenarios), batch):
        chunk = scenarios[at:at + batch]
        for scenario, ours, theirs in zip(chunk, reference(chunk), target(chunk)):
            found = problems_of(scenario, ours, theirs, fold_case, tally)
            if found:
                failed += 1
                if failed <= 5:
                    print(f"FAIL scenario {scenario.seed}: args {scenario.args!r}")
                    for f in found:
                        print(f"    {f}")
    print(f"{name}: {len(scenarios)} scenarios, {tally['lists']} lists of {tally['lines']} lines "
          f"compared, {failed} disagree (seed {options.seed})")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
