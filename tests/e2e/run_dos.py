#!/usr/bin/env python3
"""Runs the shared end-to-end cases against BRISKEL.COM under DOSBox, in one boot.

Every case gets a folder of its own below one mounted drive; one batch file runs
them all, captures each console into OUT\\Cnnn.OUT and each exit code into
OUT\\Cnnn.EL. Standard error cannot be redirected in DOSBox's shell, so it is
not compared here.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cases  # noqa: E402

SKIPPED_EXIT = 77
BUILDS = {"briskel": "BRISKEL.COM", "raise-int23": "BRK23.COM", "raise-int24": "BRK24.COM"}

_NAME_PART = re.compile(r"^[A-Z0-9_$~!#&@^'(){}-]{1,8}(\.[A-Z0-9_$~!#&@^'(){}-]{1,3})?$")
# Bytes that DOSBox's shell drops or acts on before the program sees its tail.
_SHELL_BYTES = set(range(0x00, 0x08)) | {0x0B, 0x0C} | set(range(0x0E, 0x1B)) | \
    set(range(0x1C, 0x20)) | set(b'<>|')


def unusable(case):
    for name in list(case.files) + list(case.expect) + case.absent:
        for part in name.split("/"):
            if not _NAME_PART.match(part):
                return f"{name} is not an 8.3 name"
    if any(b in _SHELL_BYTES for b in case.args):
        return "the command line holds bytes that the DOS shell changes"
    if case.args.count(b'"') % 2:
        return "an odd number of quotation marks makes the DOS shell lose the redirection"
    if len(case.args) > 120:
        return "the command line is longer than a DOS command tail"
    return None


def batch_escape(args):
    return args.replace(b"%", b"%%")


def write_exit_code_ladder(path):
    lines = [b"@ECHO OFF", b"SET EL=0"]
    lines += [b"IF ERRORLEVEL %d SET EL=%d" % (n, n) for n in range(1, 256)]
    lines += [b"ECHO %EL%> %1"]
    with open(path, "wb") as f:
        f.write(b"\r\n".join(lines) + b"\r\n")


def dosbox_conf(root):
    return f"""[sdl]
waitonerror=false
[cpu]
core=dynamic
cycles=max
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[midi]
mpu401=none
mididevice=none
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
serial3=disabled
serial4=disabled
[dos]
xms=false
ems=false
umb=false
[autoexec]
mount c "{root}"
c:
call \\RUN.BAT
exit
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True, help="the folder that holds BRISKEL.COM")
    parser.add_argument("--cases", required=True)
    parser.add_argument("--dosbox", default=shutil.which("dosbox"))
    options = parser.parse_args()
    if not options.dosbox:
        print("dos: SKIPPED, dosbox is not installed (apt-get install dosbox)")
        return SKIPPED_EXIT

    builds = {name: os.path.join(options.build_dir, image) for name, image in BUILDS.items()
              if os.path.exists(os.path.join(options.build_dir, image))}
    to_run, skipped = [], []
    for case in cases.load(options.cases):
        reason = case.skipped_on("dos", tuple(builds)) or unusable(case)
        (skipped.append((case, reason)) if reason else to_run.append(case))

    with tempfile.TemporaryDirectory(prefix="briskel-dos-") as root:
        os.makedirs(os.path.join(root, "OUT"))
        for name, path in builds.items():
            shutil.copy(path, os.path.join(root, BUILDS[name]))
        write_exit_code_ladder(os.path.join(root, "EL.BAT"))
        batch = [b"@ECHO OFF"]
        for number, case in enumerate(to_run, 1):
            folder = b"C%03d" % number
            cases.write_inputs(case, os.path.join(root, folder.decode()))
            os.makedirs(os.path.join(root, folder.decode()), exist_ok=True)
            program = BUILDS[case.build].encode()
            tail = batch_escape(case.args)
            batch += [b"CD \\" + folder,
                      b"\\" + program + (b" " + tail if tail else b"") + b" > \\OUT\\" + folder + b".OUT",
                      b"CALL \\EL.BAT \\OUT\\" + folder + b".EL",
                      b"CD \\"]
        with open(os.path.join(root, "RUN.BAT"), "wb") as f:
            f.write(b"\r\n".join(batch) + b"\r\n")
        with open(os.path.join(root, "RUN.CONF"), "w") as f:
            f.write(dosbox_conf(root))
        env = dict(os.environ, HOME=root, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        env.pop("DISPLAY", None)
        log = os.path.join(root, "dosbox.log")
        with open(log, "wb") as out:
            subprocess.run(["timeout", "-k", "5", "600", options.dosbox, "-conf",
                            os.path.join(root, "RUN.CONF")], stdout=out, stderr=subprocess.STDOUT,
                           stdin=subprocess.DEVNULL, env=env, check=False)

        results = []
        for number, case in enumerate(to_run, 1):
            folder = "C%03d" % number
            try:
                with open(os.path.join(root, "OUT", folder + ".OUT"), "rb") as f:
                    stdout = f.read()
                with open(os.path.join(root, "OUT", folder + ".EL"), "rb") as f:
                    code = int(f.read().strip() or b"-1")
            except (OSError, ValueError) as e:
                results.append((case, [f"the run left no console or exit code ({e})"]))
                continue
            files = cases.all_files(os.path.join(root, folder))
            results.append((case, cases.compare(case, code, stdout, None, files, fold_case=True)))
    return cases.report("dos", results, skipped)


if __name__ == "__main__":
    sys.exit(main())
