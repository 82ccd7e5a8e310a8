#!/usr/bin/env python3
"""Checks BRISKEL.ZIP as a DOS user gets it: the FreeDOS package layout, 8.3 upper
case names, the LSM record, CR LF texts, the build's own programs, sources that
build it; then runs the packaged programs under DOSBox on the packaged examples."""

import argparse
import io
import os
import re
import shutil
import subprocess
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
              "Maintained-by", "Primary-site", "Platforms", "Copying-policy")
NAME = re.compile(r"^[A-Z0-9_$~!#&@^'(){}-]{1,8}(\.[A-Z0-9_$~!#&@^'(){}-]{1,3})?$")


def tracked_files(source_dir):
    """What the repository holds, but for its own CI and git files; None
    without a git checkout."""
    try:
        listed = subprocess.run(["git", "-C", source_dir, "ls-files"], capture_output=True,
                                check=True, text=True).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        return None
    return [f for f in listed if not f.startswith((".ci/", ".git"))]


def layout_problems(archive, programs, version, source_dir):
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
    for name, path in programs.items():
        with open(path, "rb") as f:
            if name in files and archive.read(name) != f.read():
                problems.append(f"{name} is not the build's {os.path.basename(path)}")
    upper = [f.upper().encode() for f in files]
    for name in files:
        if name.endswith((".TXT", ".LSM")):
            problems += user_text.problems(name, archive.read(name), upper)
    if "SOURCE/BRISKEL/SOURCES.ZIP" in files:
        with zipfile.ZipFile(io.BytesIO(archive.read("SOURCE/BRISKEL/SOURCES.ZIP"))) as sources:
            held = set(sources.namelist())
        needed = tracked_files(source_dir)
        if needed is None:
            print("dos package: no git checkout, the sources checked for a few files only")
            needed = ["CMakeLists.txt", "main.cpp", "explain/main.cpp", "platform/dos.cpp"]
        missing = sorted(set(needed) - held)
        if missing:
            problems.append(f"the sources lack {missing}")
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


def manual_examples(manual):
    """The commands of BRISKEL.TXT's example (its "C:\\...>" lines, prompt cut) and
    its batch samples (each from "@ECHO OFF" or its first line to ":DONE")."""
    lines = [line.strip() for line in manual.decode("ascii").split("\r\n")]
    commands = [line.split("> ", 1)[1] for line in lines
                if re.match(r"^C:\\[A-Z\\]*> ", line)]
    samples, current = [], None
    for line in lines:
        if current is None and (line == "@ECHO OFF" or line.startswith("BRKEXPLN ")):
            current = []
        if current is not None:
            current.append(line)
            if line == ":DONE":
                samples.append(current)
                current = None
    return commands, samples


def examples_problems(archive, dosbox, expected):
    """The manual's example and batch samples, run as printed in DOSBox's shell."""
    commands, samples = manual_examples(archive.read("DOC/BRISKEL/BRISKEL.TXT"))
    if not commands or len(samples) < 2:
        return [f"BRISKEL.TXT: {len(commands)} example commands and {len(samples)} batch samples"]
    problems = []
    for sample in samples:
        labels = {line[1:].upper() for line in sample if line.startswith(":")}
        targets = {line.split("GOTO ", 1)[1].strip().upper() for line in sample if "GOTO " in line}
        if targets - labels:
            problems.append(f"a batch sample jumps to labels it never defines: {sorted(targets - labels)}")
    with tempfile.TemporaryDirectory(prefix="briskel-dosexamples-") as root:
        archive.extractall(root)
        os.makedirs(os.path.join(root, "BBS"))
        for name in ("USERS.LST", "LISTS/AREAS.CFG", "LISTS/AREAS.SEL"):
            shutil.copy(os.path.join(root, "DOC", "BRISKEL", name),
                        os.path.join(root, "BBS", os.path.basename(name)))
        for number, sample in enumerate(samples, 1):
            with open(os.path.join(root, "BBS", f"SAMPLE{number}.BAT"), "wb") as f:
                f.write("\r\n".join(sample).encode() + b"\r\n")
        batch = [b"@ECHO OFF", b"SET PATH=C:\\BIN", b"CD \\"] + [c.encode() for c in commands]
        batch.append(b"CD \\BBS")
        for n in range(1, len(samples) + 1):
            batch += [b"CALL SAMPLE%d.BAT" % n, b"CALL \\EL.BAT \\SAMPLE%d.EL" % n]
        batch.append(b"CD \\")
        run_dos.write_exit_code_ladder(os.path.join(root, "EL.BAT"))
        run_dos.boot(dosbox, root, batch, 300)
        try:
            with open(os.path.join(root, "BRKTEST", "LISTS", "SEC100.DAT"), "rb") as f:
                if f.read() != expected:
                    problems.append("the manual's example wrote another list")
            with open(os.path.join(root, "BBS", "SEC100.DAT"), "rb") as f:
                if f.read() != expected:
                    problems.append("the manual's batch sample wrote another list")
            codes = [open(os.path.join(root, f"SAMPLE{n}.EL"), "rb").read().strip()
                     for n in range(1, len(samples) + 1)]
            with open(os.path.join(root, "BBS", "WHY.TXT"), "rb") as f:
                why = f.read()
        except OSError as e:
            return [f"the manual's example or samples left no list or output ({e})"]
        if any(code != b"0" for code in codes):
            problems.append(f"the batch samples ended with ERRORLEVEL {codes}")
        if b"No warnings." not in why:
            problems.append(f"the explain sample's WHY.TXT holds {why[:120]!r}")
        return problems


def run_packaged(archive, dosbox, expected, version):
    """Unzips into a DOS drive and runs the job of the manual's example there,
    and briskel-explain on it."""
    with tempfile.TemporaryDirectory(prefix="briskel-doszip-") as root:
        archive.extractall(root)
        batch = [b"@ECHO OFF", b"CD \\DOC\\BRISKEL",
                 b"\\BIN\\BRISKEL.COM USERS.LST LISTS\\ AREAS.CFG SEC 100 100 AREAS.SEL > \\RUN.OUT",
                 b"CALL \\EL.BAT \\RUN.EL",
                 b"\\BIN\\BRKEXPLN.COM USERS.LST LISTS\\ AREAS.CFG SEC 100 100 AREAS.SEL"
                 b" > \\EXPLAIN.OUT",
                 b"CALL \\EL.BAT \\EXPLAIN.EL", b"CD \\"]
        run_dos.write_exit_code_ladder(os.path.join(root, "EL.BAT"))
        run_dos.boot(dosbox, root, batch, 300)
        problems = []
        try:
            with open(os.path.join(root, "RUN.EL"), "rb") as f:
                code = f.read().strip()
            with open(os.path.join(root, "DOC", "BRISKEL", "LISTS", "SEC100.DAT"), "rb") as f:
                written = f.read()
            with open(os.path.join(root, "EXPLAIN.EL"), "rb") as f:
                explain_code = f.read().strip()
            with open(os.path.join(root, "EXPLAIN.OUT"), "rb") as f:
                explained = f.read()
        except OSError as e:
            return [f"the packaged run left no exit code or list ({e})"]
        if code != b"0":
            problems.append(f"ERRORLEVEL {code!r}, expected 0")
        if written != expected:
            problems.append("LISTS\\SEC100.DAT is not the example's list")
        first_line = f"briskel-explain {version}\r\n".encode()
        if explain_code != b"0" or not explained.startswith(first_line) or \
                b"No warnings." not in explained:
            problems.append(f"BRKEXPLN.COM on the example: ERRORLEVEL {explain_code!r}, "
                            f"output {explained[:80]!r}")
        return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zip", required=True)
    parser.add_argument("--com", required=True)
    parser.add_argument("--explain", required=True, help="the build's BRKEXPLN.COM")
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--expect", required=True, help="the list the example job writes")
    parser.add_argument("--dosbox", default=shutil.which("dosbox"))
    options = parser.parse_args()
    with open(options.expect, "rb") as f:
        expected = f.read()
    with zipfile.ZipFile(options.zip) as archive:
        programs = {"BIN/BRISKEL.COM": options.com, "BIN/BRKEXPLN.COM": options.explain}
        problems = layout_problems(archive, programs, options.version, options.source_dir)
        if options.dosbox:
            problems += run_packaged(archive, options.dosbox, expected, options.version)
            problems += examples_problems(archive, options.dosbox, expected)
        else:
            print("dos package: the DOSBox run is SKIPPED, dosbox is not installed")
    return outcome.report("dos package", problems)


if __name__ == "__main__":
    sys.exit(main())
