#!/usr/bin/env python3
"""briskel-explain agrees with briskel: on the random scenarios, a build's
briskel-explain and the same build's briskel, run alike, must tell the same
story. The verdict lines match, line for line, the list that briskel writes
(admitted where it holds the name, @!@ where it holds @!@); explain says the
list is written exactly when briskel writes one; where briskel cannot create
the list (exit 1), explain says "refused" with the very reason of briskel's
line, and where briskel fails on an input, explain fails on it too. Explain
leaves every file as it was. Natively, a read-only folder is tried as well,
as an unprivileged user.

  explain_agrees.py --briskel BRISKEL --explain BRISKEL-EXPLAIN
      --target native|qemu|dos|windows [--emulator ...] [--launcher ...]
      [--count N] [--seed S]
"""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import run as differential  # noqa: E402
from scenarios import Scenario, generate  # noqa: E402

VERDICT = re.compile(rb"^ *(\d+) (admitted|@!@     ) (.*)$")
LIST_LINE = b"The list                "
CREATE_FAILURE = re.compile(rb"^briskel: cannot create \"[^\"]*\": (.*)$")


def lines_of(console):
    """explain's lines, ended as the system's text lines are (LF or CR LF)."""
    return console.replace(b"\r\n", b"\n").split(b"\n")


def verdicts(console):
    found = []
    for line in lines_of(console):
        m = VERDICT.match(line)
        if m:
            found.append((m.group(2).strip(), m.group(3)))
    return found


def what_becomes_of_the_list(console):
    """The text after "The list", its wrapped lines joined again."""
    lines = lines_of(console)
    for i, line in enumerate(lines):
        if line.startswith(LIST_LINE):
            text = line[len(LIST_LINE):]
            for more in lines[i + 1:]:
                if not more.startswith(b" " * len(LIST_LINE)):
                    break
                text += b" " + more.strip()
            return text
    return None


def failure_problems(briskel, explained):
    """briskel ended with exit 1: on the list's create, or on an input."""
    told = what_becomes_of_the_list(explained.console) or b""
    if briskel.stderr is None:  # DOS: the failure line goes to the screen
        if explained.code != 1 and not told.startswith(b"refused: "):
            return [f"briskel failed, explain says the list is {told[:80]!r}"]
        return []
    m = CREATE_FAILURE.match(briskel.stderr.split(b"\n")[0].rstrip(b"\r"))
    if m:
        if told != b"refused: " + m.group(1):
            return [f"briskel: {briskel.stderr[:120]!r}; explain: the list {told[:120]!r}"]
        return []
    ours = briskel.stderr.replace(b"briskel: ", b"", 1)
    theirs = explained.stderr.replace(b"briskel-explain: ", b"", 1)
    if explained.code != 1 or ours != theirs:
        return [f"briskel: {briskel.stderr[:120]!r}; explain exit {explained.code}, "
                f"{explained.stderr[:120]!r}"]
    return []


def problems_of(scenario, briskel, explained, fold_case, tally):
    def upper(files):
        return {n.upper(): d for n, d in files.items()} if fold_case else dict(files)
    given, after = upper(scenario.files), upper(explained.files)
    found = []
    if after != given:
        found.append(f"files changed: {sorted(set(after) ^ set(given)) or 'contents'}")
    if briskel.code in (2, "no result") or explained.code == "no result":
        if explained.code != briskel.code:
            found.append(f"briskel exit {briskel.code}, explain exit {explained.code}")
        return found
    if briskel.code == 1:
        tally["failures"] += 1
        return found + failure_problems(briskel, explained)
    told = what_becomes_of_the_list(explained.console) or b""
    if explained.code not in (0, 3) or told.startswith(b"refused"):
        return found + [f"briskel exit 0, explain exit {explained.code}, the list {told[:80]!r}"]
    written = [n for n, d in upper(briskel.files).items() if given.get(n) != d]
    says_written = told.startswith(b"written")
    if bool(written) != says_written:
        found.append(f"briskel {'wrote' if written else 'wrote no'} list, explain says "
                     f"the list is {told[:80]!r}")
    if not written:
        return found
    lines = upper(briskel.files)[written[0]].split(b"\r\n")[:-1]
    tally["lists"] += 1
    tally["lines"] += len(lines)
    told_verdicts = verdicts(explained.console)
    if len(told_verdicts) != len(lines):
        found.append(f"{len(told_verdicts)} verdicts for a list of {len(lines)} lines")
        return found
    for number, ((verdict, rest), line) in enumerate(zip(told_verdicts, lines), 1):
        # A name that is itself @!@ is admitted and still written as @!@.
        admitted_as_placeholder = verdict == b"admitted" and rest.startswith(b"@!@")
        if (verdict == b"@!@") != (line == b"@!@") and not admitted_as_placeholder:
            found.append(f"conference line {number}: explain says {verdict!r}, the list holds "
                         f"{line[:40]!r}")
            break
    return found


def read_only_folder_problems(briskel, explain):
    """A list in a folder this user may not write: both refuse, for the one
    reason. Run as nobody when the tests run as root, whom no mode stops."""
    as_user = []
    if os.geteuid() == 0:
        if not shutil.which("setpriv"):
            return [], "setpriv is not installed"
        as_user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
    with tempfile.TemporaryDirectory(prefix="briskel-explain-ro-") as work:
        os.chmod(work, 0o755)
        for name, data in (("L.LST", b"A,50,x\r\n"), ("C.TXT", b"0   Lobby\r\n"), ("S.TXT", b"1\r\n")):
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
        os.mkdir(os.path.join(work, "R"), 0o555)
        os.chmod(os.path.join(work, "R"), 0o555)
        args = ["L.LST", "./", "C.TXT", "R/O", "7", "50", "S.TXT"]
        ours = subprocess.run(as_user + [briskel] + args, cwd=work, capture_output=True)
        theirs = subprocess.run(as_user + [explain] + args, cwd=work, capture_output=True)
        outcome = differential.Outcome(ours.returncode, ours.stdout, ours.stderr, {})
        explained = differential.Outcome(theirs.returncode, theirs.stdout, theirs.stderr, {})
        problems = []
        if ours.returncode != 1:
            problems.append(f"briskel wrote into a read-only folder (exit {ours.returncode})")
        else:
            problems += failure_problems(outcome, explained)
        if os.listdir(os.path.join(work, "R")):
            problems.append(f"left in the folder: {os.listdir(os.path.join(work, 'R'))}")
        return problems, None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--briskel", required=True, help="the same build's briskel")
    parser.add_argument("--explain", required=True, help="the build's briskel-explain")
    parser.add_argument("--target", choices=("native", "qemu", "dos", "windows"), required=True)
    parser.add_argument("--emulator", help="qemu: the emulator command")
    parser.add_argument("--launcher", help="windows: tests/wine/launch")
    parser.add_argument("--count", type=int, default=200)
    parser.add_argument("--seed", type=int, default=7)
    options = parser.parse_args()
    name = f"{options.target} explain"
    briskel, explain = os.path.abspath(options.briskel), os.path.abspath(options.explain)
    fold_case, batch = False, 100
    if options.target == "native":
        runner = lambda binary: differential.native_runner(binary)  # noqa: E731
    elif options.target == "qemu":
        emulator = shlex.split(options.emulator)
        if not shutil.which(emulator[0]):
            print(f"{name}: SKIPPED, {emulator[0]} is not installed")
            return differential.SKIPPED_EXIT
        runner = lambda binary: differential.native_runner(binary, emulator)  # noqa: E731
    elif options.target == "dos":
        dosbox = shutil.which("dosbox")
        if not dosbox:
            print(f"{name}: SKIPPED, dosbox is not installed")
            return differential.SKIPPED_EXIT
        runner = lambda binary: differential.dos_runner(binary, dosbox)  # noqa: E731
        fold_case, batch = True, 2000
    else:
        launcher = os.path.abspath(options.launcher)
        runner = lambda binary: differential.windows_runner(binary, launcher)  # noqa: E731
    reference, target = runner(briskel), runner(explain)
    scenarios = [generate(options.seed * 1000003 + n) for n in range(options.count)]
    # A FIFO that nobody reads at the list's name (planted in a shared folder):
    # DOS replaces it, Windows refuses it; both programs say the same. A POSIX
    # explain says that a reader decides, and briskel finds none.
    fifo = Scenario(0, {"L.LST": b"A,100,x\r\n", "C.TXT": b"10  Lobby\r\n", "S.TXT": b"1\r\n",
                        "O7.DAT": None}, b"L.LST ./ C.TXT O 7 100 S.TXT")
    posix = options.target in ("native", "qemu")
    if not posix:
        scenarios.append(fifo)
    failed = 0
    tally = {"lists": 0, "lines": 0, "failures": 0}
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
          f"and {tally['failures']} failed runs compared, {failed} disagree (seed {options.seed})")
    if posix:
        ours, theirs = reference([fifo])[0], target([fifo])[0]
        told = what_becomes_of_the_list(theirs.console) or b""
        if ours.code != 1 or not told.startswith(b"written to the pipe, if a program reads it"):
            print(f"FAIL a FIFO nobody reads: briskel exit {ours.code}, explain says {told!r}")
            failed += 1
    if options.target == "native":
        problems, skipped = read_only_folder_problems(briskel, explain)
        if skipped:
            print(f"{name}: the read-only folder is skipped, {skipped}")
        for p in problems:
            print(f"FAIL read-only folder: {p}")
        failed += len(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
