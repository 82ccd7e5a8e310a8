#!/usr/bin/env python3
"""Checks the Windows zip as a Windows user gets it: briskel.exe, the manual
page as briskel.txt for cmd users and LICENSE.txt (CR LF, 80 columns, ASCII,
no Unix command), the examples; then runs the packaged briskel.exe under Wine
on the packaged examples."""

import argparse
import os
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
    return outcome.report("windows package", problems)


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    sys.exit(main())
