#!/usr/bin/env python3
"""Checks the Windows zip as a Windows user gets it: briskel.exe, the manual
page as briskel.txt for cmd users and LICENSE.txt (CR LF, 80 columns, ASCII,
no Unix command), the examples; then runs the packaged briskel.exe under Wine
on the packaged examples."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import outcome  # noqa: E402
import user_text  # noqa: E402

EXPECTED = {"briskel.exe", "briskel-explain.exe", "briskel.txt", "LICENSE.txt", "examples/USERS.LST",
            "examples/LISTS/AREAS.CFG", "examples/LISTS/AREAS.SEL"}


def manual_examples(manual):
    """briskel.txt's example commands (its "C:\\...>" lines, the prompt cut) and its
    batch sample (from "set ARGS=" to ":DONE")."""
    lines = [line.strip() for line in manual.decode("ascii").split("\r\n")]
    commands = [line.split("> ", 1)[1] for line in lines
                if re.match(r"^C:\\[a-z\\]*> ", line)]
    sample = []
    for line in lines:
        if line.startswith("set ARGS=") or sample:
            sample.append(line)
            if line == ":DONE":
                break
    return commands, sample


def examples_problems(archive, top, runner, expected):
    """The manual's example and batch sample, run as printed in cmd under Wine,
    from C:\\ of the tests' own Wine prefix, where the example unzips the package."""
    commands, sample = manual_examples(archive.read(top + "briskel.txt"))
    if not commands or not sample:
        return [f"briskel.txt: {len(commands)} example commands, a sample of {len(sample)} lines"]
    drive_c = os.path.join(os.environ["BRISKEL_WINE_PREFIX"], "drive_c")
    for folder in ("brktest", top.rstrip("/")):
        shutil.rmtree(os.path.join(drive_c, folder), ignore_errors=True)
    archive.extractall(drive_c)
    commands = [c for c in commands if not c.startswith("type ") and not c.startswith("echo ")]
    # The prompt "C:\\>" is drive C's root; Wine's cmd starts on the drive of its folder.
    script = ["@echo off", "C:", "cd \\"] + commands + ["call C:\\brksample.bat", "echo %ERRORLEVEL%"]
    with open(os.path.join(drive_c, "brkexample.bat"), "wb") as f:
        f.write("\r\n".join(script).encode() + b"\r\n")
    with open(os.path.join(drive_c, "brksample.bat"), "wb") as f:
        f.write("\r\n".join(sample).encode() + b"\r\n")
    p = subprocess.run(["setarch", "x86_64", "-R"] + runner + ["cmd", "/c", "C:\\brkexample.bat"],
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=300, check=False)
    problems = []
    try:
        with open(os.path.join(drive_c, "brktest", "LISTS", "SEC100.DAT"), "rb") as f:
            if f.read() != expected:
                problems.append("the manual's example wrote another list")
        with open(os.path.join(drive_c, "brktest", "WHY.TXT"), "rb") as f:
            if b"No warnings." not in f.read():
                problems.append("the manual's batch sample found warnings on the examples")
    except OSError as e:
        problems.append(f"the manual's example or sample left no list ({e}); cmd said "
                        f"{p.stdout[-300:]!r} {p.stderr[-300:]!r}")
    if b"No warnings." not in p.stdout:
        problems.append(f"the batch sample printed {p.stdout[-300:]!r}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zip", required=True)
    parser.add_argument("--runner", required=True, help="runs a Windows program: tests/wine/run")
    parser.add_argument("--expect", required=True, help="the list the example job writes")
    options = parser.parse_args()
    with open(options.expect, "rb") as f:
        expected = f.read()
    problems = []
    with zipfile.ZipFile(options.zip) as archive, \
            tempfile.TemporaryDirectory(prefix="briskel-winzip-") as root:
        names = [i.filename for i in archive.infolist() if not i.is_dir()]
        top = os.path.commonprefix(names).rsplit("/", 1)[0] + "/" if len(names) > 1 else ""
        files = {n[len(top):] for n in names}
        if files != EXPECTED:
            problems.append(f"files {sorted(files)}, expected {sorted(EXPECTED)}")
        upper = [f.upper().encode() for f in files]
        for name in ("briskel.txt", "LICENSE.txt"):
            if name in files:
                problems += user_text.problems(name, archive.read(top + name), upper)
        archive.extractall(root)
        folder = os.path.join(root, top, "examples")
        runner = [os.path.abspath(options.runner)]
        code = subprocess.run(["setarch", "x86_64", "-R"] + runner +
                              [os.path.join(root, top, "briskel.exe"), "USERS.LST", "LISTS\\",
                               "AREAS.CFG", "SEC", "100", "100", "AREAS.SEL"], cwd=folder,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=120,
                              check=False).returncode
        if code != 0:
            problems.append(f"the packaged briskel.exe ended with {code}")
        try:
            with open(os.path.join(folder, "LISTS", "SEC100.DAT"), "rb") as f:
                if f.read() != expected:
                    problems.append("LISTS\\SEC100.DAT is not the example's list")
        except OSError as e:
            problems.append(f"no list written ({e})")
        problems += examples_problems(archive, top, runner, expected)
    return outcome.report("windows package", problems)


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    sys.exit(main())
