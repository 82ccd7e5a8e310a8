#!/usr/bin/env python3
"""Checks BRISKEL.ZIP as a DOS user gets it: the FreeDOS package layout, 8.3 upper
case names, the LSM record, CR LF texts, the build's own BRISKEL.COM; then runs
the packaged program under DOSBox on the packaged examples."""

import argparse
import io
import os
import re
import shutil
import sys
import tempfile
import zipfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_dos  # noqa: E402
import outcome  # noqa: E402
import user_text  # noqa: E402

SKIPPED_EXIT = 77
EXPECTED = {"APPINFO/BRISKEL.LSM", "BIN/BRISKEL.COM", "BIN/BRKEXPLN.COM", "DOC/BRISKEL/BRISKEL.TXT",
            "DOC/BRISKEL/LICENSE.TXT", "DOC/BRISKEL/USERS.LST",
            "DOC/BRISKEL/LISTS/AREAS.CFG", "DOC/BRISKEL/LISTS/AREAS.SEL",
            "SOURCE/BRISKEL/SOURCES.ZIP"}
LSM_FIELDS = ("Title", "Version", "Entered-date", "Description", "Summary", "Keywords", "Author",
              "Maintained-by", "Platforms", "Copying-policy")
NAME = re.compile(r"^[A-Z0-9_$~!#&@^'(){}-]{1,8}(\.[A-Z0-9_$~!#&@^'(){}-]{1,3})?$")


def layout_problems(archive, com, version):
    problems = []
    files = {i.filename for i in archive.infolist() if not i.is_dir()}
    if files != EXPECTED:
        problems.append(f"files {sorted(files)}, expected {sorted(EXPECTED)}")
    for info in archive.infolist():
        if info.compress_type not in (zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED):
            problems.append(f"{info.filename}: compression {info.compress_type}")
        for part in info.filename.rstrip("/").split("/"):
            if not NAME.match(part):
                problems.append(f"{info.filename}: {part} is not an upper-case 8.3 name")
    if "BIN/BRISKEL.COM" in files:
        with open(com, "rb") as f:
            if archive.read("BIN/BRISKEL.COM") != f.read():
                problems.append("BIN/BRISKEL.COM is not the build's BRISKEL.COM")
    upper = [f.upper().encode() for f in files]
    for name in files:
        if name.endswith((".TXT", ".LSM")):
            problems += user_text.problems(name, archive.read(name), upper)
    if "SOURCE/BRISKEL/SOURCES.ZIP" in files:
        with zipfile.ZipFile(io.BytesIO(archive.read("SOURCE/BRISKEL/SOURCES.ZIP"))) as sources:
            held = set(sources.namelist())
        for needed in ("CMakeLists.txt", "main.cpp", "platform/dos.cpp", "doc/briskel.1"):
            if needed not in held:
                problems.append(f"the sources lack {needed}")
    if "APPINFO/BRISKEL.LSM" in files:
        lsm = archive.read("APPINFO/BRISKEL.LSM").decode("ascii").split("\r\n")
        fields = dict(line.split(":", 1) for line in lsm[1:] if ":" in line)
        fields = {k.strip(): v.strip() for k, v in fields.items()}
        if lsm[0] != "Begin3" or "End" not in lsm:
            problems.append("the LSM record is not a Begin3 ... End block")
        missing = [f for f in LSM_FIELDS if not fields.get(f)]
        if missing:
            problems.append(f"the LSM record lacks {missing}")
        if fields.get("Version") != version or fields.get("Platforms") != "DOS":
            problems.append(f"the LSM record says version {fields.get('Version')}, "
                            f"platforms {fields.get('Platforms')}")
    return problems


def run_packaged(archive, dosbox, expected):
    """Unzips into a DOS drive and runs the job of the manual's example there."""
    with tempfile.TemporaryDirectory(prefix="briskel-doszip-") as root:
        archive.extractall(root)
        batch = [b"@ECHO OFF", b"CD \\DOC\\BRISKEL",
                 b"\\BIN\\BRISKEL.COM USERS.LST LISTS\\ AREAS.CFG SEC 100 100 AREAS.SEL > \\RUN.OUT",
                 b"CALL \\EL.BAT \\RUN.EL", b"CD \\"]
        run_dos.write_exit_code_ladder(os.path.join(root, "EL.BAT"))
        run_dos.boot(dosbox, root, batch, 300)
        problems = []
        try:
            with open(os.path.join(root, "RUN.EL"), "rb") as f:
                code = f.read().strip()
            with open(os.path.join(root, "DOC", "BRISKEL", "LISTS", "SEC100.DAT"), "rb") as f:
                written = f.read()
        except OSError as e:
            return [f"the packaged run left no exit code or list ({e})"]
        if code != b"0":
            problems.append(f"ERRORLEVEL {code!r}, expected 0")
        if written != expected:
            problems.append("LISTS\\SEC100.DAT is not the example's list")
        return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zip", required=True)
    parser.add_argument("--com", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--expect", required=True, help="the list the example job writes")
    parser.add_argument("--dosbox", default=shutil.which("dosbox"))
    options = parser.parse_args()
    with open(options.expect, "rb") as f:
        expected = f.read()
    with zipfile.ZipFile(options.zip) as archive:
        problems = layout_problems(archive, options.com, options.version)
        if options.dosbox:
            problems += run_packaged(archive, options.dosbox, expected)
        else:
            print("dos package: the DOSBox run is SKIPPED, dosbox is not installed")
    return outcome.report("dos package", problems)


if __name__ == "__main__":
    sys.exit(main())
