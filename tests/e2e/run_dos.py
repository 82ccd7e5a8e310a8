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
BUILDS = {"briskel": "BRISKEL.COM", "explain": "BRKEXPLN.COM", "raise-int23": "BRK23.COM",
          "raise-int23-in-place": "BRK23R.COM", "raise-int23-twice": "BRK23T.COM",
          "raise-int23-after-folder": "BRK23F.COM", "raise-int24": "BRK24.COM"}

# The link map of each image a memory case runs, for what it needs.
MAPS = {"BRISKEL.COM": "briskel_com", "BRKEXPLN.COM": "briskel_explain_com",
        "BRK128.COM": "briskel_com_128"}


def kib_below_need(build_dir, image):
    """A block a KiB short of what the image needs by its own measure (image,
    data and stack, the link map's __paragraphs_needed), whatever its size."""
    target = MAPS[image]
    with open(os.path.join(build_dir, "dos", target, target + ".map")) as f:
        paragraphs = next(int(line.split()[0], 16) for line in f
                          if line.split()[1:2] == ["__paragraphs_needed"])
    return paragraphs * 16 // 1024 - 1


_NAME_PART = re.compile(r"^[A-Z0-9_$~!#&@^'(){}-]{1,8}(\.[A-Z0-9_$~!#&@^'(){}-]{1,3})?$")
# Bytes that DOSBox's shell drops or acts on before the program sees its tail.
_SHELL_BYTES = set(range(0x00, 0x08)) | {0x0B, 0x0C} | set(range(0x0E, 0x1B)) | \
    set(range(0x1C, 0x20)) | set(b'<>|')


def unusable(case):
    if case.console is not None:
        return "the console goes into a file of the case"
    for name in list(case.files) + list(case.expect) + case.absent + case.dirs:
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


# As fast as the host allows; the benchmark fixes the cycles instead.
FAST_CPU = "core=dynamic\ncycles=max"


def dosbox_conf(root, extra_mounts="", cpu=FAST_CPU):
    return f"""[sdl]
waitonerror=false
[cpu]
{cpu}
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
{extra_mounts}c:
call \\RUN.BAT
exit
"""


def boot(dosbox, root, batch, seconds, mounts="", log=None, cpu=FAST_CPU):
    """Runs the batch lines as RUN.BAT in one headless DOSBox boot, with `root`
    as drive C:, and waits for it to end (or kills it after `seconds`)."""
    with open(os.path.join(root, "RUN.BAT"), "wb") as f:
        f.write(b"\r\n".join(batch) + b"\r\n")
    with open(os.path.join(root, "RUN.CONF"), "w") as f:
        f.write(dosbox_conf(root, mounts, cpu))
    env = dict(os.environ, HOME=root, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    env.pop("DISPLAY", None)
    out = open(log, "wb") if log else subprocess.DEVNULL
    try:
        subprocess.run(["timeout", "-k", "5", str(seconds), dosbox, "-conf",
                        os.path.join(root, "RUN.CONF")], stdout=out, stderr=subprocess.STDOUT,
                       stdin=subprocess.DEVNULL, env=env, check=False)
    finally:
        if log:
            out.close()


def console_of(root, name):
    """What the run that wrote OUT\\NAME.OUT printed."""
    with open(os.path.join(root, "OUT", name + ".OUT"), "rb") as f:
        return f.read()


def exit_code_of(root, name):
    """The ERRORLEVEL that EL.BAT wrote to OUT\\NAME.EL."""
    with open(os.path.join(root, "OUT", name + ".EL"), "rb") as f:
        return int(f.read().strip() or b"-1")


FULL_DISK = "FULL.IMG"
PREVIOUS_LIST = b"the list an earlier run left\r\n"


def make_full_disk_image(root):
    """A 1.44 MB FAT12 floppy whose free space a one-match run outgrows in its
    last write only: 84,920 bytes of list (20 blocks of 4 KiB, then 3000 bytes)
    beside 84,992 bytes free, of which the run's own folder takes a cluster. So
    the full disk shows in one write that the disk takes in part, and in no
    later one.

    Returns the batch lines that run briskel on it, or None without the tools.
    """
    mkfs, mcopy = shutil.which("mkfs.fat"), shutil.which("mcopy")
    if not (mkfs and mcopy and shutil.which("mdir")):
        return None
    image = os.path.join(root, FULL_DISK)
    subprocess.run([mkfs, "-C", "-F", "12", image, "1440"], check=True, stdout=subprocess.DEVNULL)
    inputs = {"L.LST": b"A,100,X\r\n", "C.TXT": b"X\r\n" * 16984, "S.TXT": b"\r\n",
              "O7.DAT": PREVIOUS_LIST}
    host = os.path.join(root, "IMG-FILE")

    def put(name, data):
        with open(host, "wb") as f:
            f.write(data)
        subprocess.run([mcopy, "-i", image, host, "::" + name], check=True)
        os.remove(host)

    for name, data in inputs.items():
        put(name, data)
    put("FILLER", b"F" * (free_bytes(image) - 84992))
    program = BUILDS["briskel"].encode()
    # The path prefix A:\ comes before the conference and selection names.
    return [b"A:", b"C:\\" + program + b" A:L.LST A:\\ C.TXT O 7 100 S.TXT > C:\\OUT\\FULL.OUT",
            b"CALL C:\\EL.BAT C:\\OUT\\FULL.EL", b"C:"]


def free_bytes(image):
    listing = subprocess.run(["mdir", "-i", image, "::"], capture_output=True, text=True,
                             check=True).stdout
    return int(re.search(r"([\d ]+) bytes free", listing).group(1).replace(" ", ""))


def check_full_disk(root):
    """A run that fills the disk ends with 1, leaves the list that stood before
    as it was, and leaves no new file behind."""
    problems = []
    try:
        code = exit_code_of(root, "FULL")
    except (OSError, ValueError) as e:
        return [f"the run left no exit code ({e})"]
    if code != 1:
        problems.append(f"exit code {code}, expected 1")
    image = os.path.join(root, FULL_DISK)
    listing = subprocess.run(["mdir", "-b", "-i", image, "::"],
                             capture_output=True, check=False).stdout.upper()
    names = sorted(line.rsplit(b"/", 1)[-1] for line in listing.split() if line)
    if names != [b"C.TXT", b"FILLER", b"L.LST", b"O7.DAT", b"S.TXT"]:
        problems.append(f"the disk holds {names}")
    previous = subprocess.run(["mtype", "-i", image, "::O7.DAT"], capture_output=True,
                              check=False).stdout
    if previous != PREVIOUS_LIST:
        problems.append(f"O7.DAT holds {previous[:80]!r}, not the list before")
    return problems


def make_drive_alias(root):
    """The list file named through D:, which is C: again, and the output through C:.

    DOS cannot say which file a handle is, and TRUENAME only spells names, so
    this run writes over its own list file: the documented limit, kept in view
    so that a change in it is noticed."""
    folder = os.path.join(root, "ALIAS")
    os.makedirs(folder)
    for name, data in {"O7.DAT": b"A,100,X\r\n", "C.TXT": b"0   Main\r\n",
                       "S.TXT": b"1\r\n"}.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    return [b"CD \\ALIAS",
            b"\\" + BUILDS["briskel"].encode() + b" D:\\ALIAS\\O7.DAT .\\ C.TXT O 7 100 S.TXT > \\OUT\\ALIAS.OUT",
            b"CALL \\EL.BAT \\OUT\\ALIAS.EL", b"CD \\"]


def check_drive_alias(root):
    problems = []
    try:
        code = exit_code_of(root, "ALIAS")
        with open(os.path.join(root, "ALIAS", "O7.DAT"), "rb") as f:
            written = f.read()
    except (OSError, ValueError) as e:
        return [f"the run left no exit code or list ({e})"]
    if code != 0:
        problems.append(f"exit code {code}, expected 0 (the alias passes as another file)")
    if written != b"Main\r\n":
        problems.append(f"O7.DAT {written!r}, expected the list written over it")
    return problems


def assemble_limit(folder):
    """LIMIT.COM (limit.S), which runs a program in a set amount of memory."""
    here = os.path.dirname(os.path.abspath(__file__))
    obj = os.path.join(folder, "limit.o")
    subprocess.run(["as", "--32", "-o", obj, os.path.join(here, "limit.S")], check=True)
    subprocess.run(["ld", "-m", "elf_i386", "-Ttext=0x100", "--oformat=binary", "-e", "_start",
                    "-o", os.path.join(folder, "LIMIT.COM"), obj], check=True)
    os.remove(obj)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True, help="the folder that holds BRISKEL.COM")
    parser.add_argument("--cases", required=True)
    parser.add_argument("--version", required=True, help="the version the build gives the project")
    parser.add_argument("--dosbox", default=shutil.which("dosbox"))
    parser.add_argument("--image", default=BUILDS["briskel"],
                        help="the image in the build folder that runs as briskel (a test build)")
    options = parser.parse_args()
    BUILDS["briskel"] = options.image
    if not options.dosbox:
        print("dos: SKIPPED, dosbox is not installed (apt-get install dosbox)")
        return SKIPPED_EXIT

    builds = {name: os.path.join(options.build_dir, image) for name, image in BUILDS.items()
              if os.path.exists(os.path.join(options.build_dir, image))}
    to_run, skipped = [], []
    for case in cases.load(options.cases, options.version):
        reason = case.skipped_on("dos", tuple(builds)) or unusable(case)
        (skipped.append((case, reason)) if reason else to_run.append(case))

    with tempfile.TemporaryDirectory(prefix="briskel-dos-") as root:
        os.makedirs(os.path.join(root, "OUT"))
        for name, path in builds.items():
            shutil.copy(path, os.path.join(root, BUILDS[name]))
        write_exit_code_ladder(os.path.join(root, "EL.BAT"))
        batch = [b"@ECHO OFF"]
        if any(c.memory for c in to_run):
            assemble_limit(root)
        for number, case in enumerate(to_run, 1):
            folder = b"C%03d" % number
            cases.write_inputs(case, os.path.join(root, folder.decode()))
            os.makedirs(os.path.join(root, folder.decode()), exist_ok=True)
            program = BUILDS[case.build].encode()
            tail = batch_escape(case.args)
            memory = case.memory
            if memory == "below-need":
                memory = kib_below_need(options.build_dir, BUILDS[case.build])
            loader = b"\\LIMIT %d " % memory if memory else b""
            batch += [b"CD \\" + folder,
                      loader + b"\\" + program + (b" " + tail if tail else b"") + b" > \\OUT\\" + folder + b".OUT",
                      b"CALL \\EL.BAT \\OUT\\" + folder + b".EL",
                      b"CD \\"]
        alias = "briskel" in builds
        if alias:
            batch += make_drive_alias(root)
        full_disk = make_full_disk_image(root) if "briskel" in builds else None
        if full_disk:
            batch += full_disk
        mounts = f'mount d "{root}"\n' if alias else ""
        if full_disk:
            mounts += f'imgmount a "{os.path.join(root, FULL_DISK)}" -t floppy\n'
        boot(options.dosbox, root, batch, 600, mounts, os.path.join(root, "dosbox.log"))

        results = []
        for number, case in enumerate(to_run, 1):
            folder = "C%03d" % number
            try:
                stdout, code = console_of(root, folder), exit_code_of(root, folder)
            except (OSError, ValueError) as e:
                results.append((case, [f"the run left no console or exit code ({e})"]))
                continue
            files = cases.all_files(os.path.join(root, folder))
            results.append((case, cases.compare(case, code, stdout, None, files, fold_case=True)))
        if alias:
            results.append((cases.Case("one folder as C: and D: passes as two files",
                                       "run_dos.py"), check_drive_alias(root)))
        if full_disk:
            results.append((cases.Case("a run that fills a FAT disk", "run_dos.py"), check_full_disk(root)))
        else:
            print("dos: the full-disk run is skipped, it needs dosfstools and mtools")
    return cases.report("dos", results, skipped)


if __name__ == "__main__":
    sys.exit(main())
