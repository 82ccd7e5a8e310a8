#!/usr/bin/env python3
"""Runs random scenarios on the native build and on one other build, and compares
every file, the console bytes and the exit code (and standard error where the
other platform lets it be captured). The native build is the reference: the same
core files, so any difference is a fault of a platform layer, a buffer size or a
compiler's view of the code. A difference is saved, shrunk to a small scenario,
and printed with the command that replays it.

  run.py --native build/test/briskel --target dos --binary build/test/BRISKEL.COM
  run.py --native ... --target windows --binary briskel.exe --launcher briskel_launch.exe
  run.py --native ... --target qemu --binary briskel --emulator "qemu-s390x -L /usr/s390x-linux-gnu"
  run.py ... --count 10000 --seed 7          # a longer run
  run.py ... --replay FILE.json              # one saved scenario again
"""

import argparse
import atexit
import os
import re
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "e2e"))
import run_dos  # noqa: E402
import run_wine  # noqa: E402
from scenarios import Scenario, generate  # noqa: E402

SKIPPED_EXIT = 77
SEPARATORS = re.compile(rb"[\x00-\x20]+")


class Outcome:
    def __init__(self, code, console, stderr, files):
        self.code, self.console, self.stderr, self.files = code, console, stderr, files


def write_scenario(scenario, folder):
    """The scenario's files; a file given as None is a FIFO."""
    os.makedirs(folder, exist_ok=True)
    for name, data in scenario.files.items():
        if data is None:
            os.mkfifo(os.path.join(folder, name))
            continue
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def files_in(folder, fold_case=False):
    """The files and their bytes; a FIFO, never opened, as None."""
    found = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        key = name.upper() if fold_case else name
        if stat.S_ISFIFO(os.stat(path).st_mode):
            found[key] = None
            continue
        with open(path, "rb") as f:
            found[key] = f.read()
    return found


def run_hosted(command_of, scenarios):
    """One process per scenario, in a folder of its own."""
    outcomes = []
    for scenario in scenarios:
        with tempfile.TemporaryDirectory(prefix="briskel-diff-") as work:
            write_scenario(scenario, work)
            command, cleanup = command_of(scenario)
            try:
                p = subprocess.run(command, cwd=work, stdin=subprocess.DEVNULL,
                                   capture_output=True, timeout=120, check=False)
            finally:
                cleanup()
            outcomes.append(Outcome(p.returncode, p.stdout, p.stderr, files_in(work)))
    return outcomes


def argv_of(scenario):
    return [w for w in SEPARATORS.split(scenario.args) if w]


def native_runner(binary, emulator=()):
    def command_of(scenario):
        return list(emulator) + [binary] + argv_of(scenario), lambda: None
    return lambda scenarios: run_hosted(command_of, scenarios)


def windows_runner(binary, launcher):
    def command_of(scenario):
        command, line_file = run_wine.launched(launcher, binary, scenario.args)
        return command, lambda: os.remove(line_file)
    return lambda scenarios: run_hosted(command_of, scenarios)


def dos_runner(com, dosbox):
    """Every scenario of a batch in one DOSBox boot."""
    def run(scenarios):
        with tempfile.TemporaryDirectory(prefix="briskel-diff-dos-") as root:
            shutil.copy(com, os.path.join(root, "BRISKEL.COM"))
            os.makedirs(os.path.join(root, "OUT"))
            run_dos.write_exit_code_ladder(os.path.join(root, "EL.BAT"))
            batch = [b"@ECHO OFF"]
            for number, scenario in enumerate(scenarios):
                folder = b"S%05d" % number
                write_scenario(scenario, os.path.join(root, folder.decode()))
                tail = run_dos.batch_escape(scenario.args)
                batch += [b"CD \\" + folder,
                          b"\\BRISKEL.COM" + (b" " + tail if tail else b"") + b" > \\OUT\\" +
                          folder + b".OUT",
                          b"CALL \\EL.BAT \\OUT\\" + folder + b".EL", b"CD \\"]
            run_dos.boot(dosbox, root, batch, 60 + len(scenarios))
            outcomes = []
            for number in range(len(scenarios)):
                folder = "S%05d" % number
                try:
                    console = run_dos.console_of(root, folder)
                    code = run_dos.exit_code_of(root, folder)
                except (OSError, ValueError):
                    console, code = b"", "no result"
                outcomes.append(Outcome(code, console, None,
                                        files_in(os.path.join(root, folder), fold_case=True)))
            return outcomes
    return run


def reason_cut(stderr):
    """Standard error without the system's own reasons, which differ by system."""
    return [line.rsplit(b": ", 1)[0] for line in stderr.splitlines()]


def differences(reference, other, stderr_rule):
    found = []
    if reference.code != other.code:
        found.append(f"exit code {other.code}, native {reference.code}")
    if reference.console != other.console:
        found.append(f"console {other.console[:120]!r}, native {reference.console[:120]!r}")
    ref_files = {n.upper(): d for n, d in reference.files.items()}
    other_files = {n.upper(): d for n, d in other.files.items()}
    for name in sorted(set(ref_files) | set(other_files)):
        a, b = ref_files.get(name), other_files.get(name)
        if a != b:
            if a is None or b is None:
                found.append(f"{name} {'only here' if a is None else 'missing'}")
            else:
                at = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
                found.append(f"{name} differs from byte {at} ({len(b)} bytes, native {len(a)})")
    if other.stderr is not None and stderr_rule is not None:
        if stderr_rule(reference.stderr) != stderr_rule(other.stderr):
            found.append(f"stderr {other.stderr[:160]!r}, native {reference.stderr[:160]!r}")
    return found


def compare_batch(reference_run, target_run, stderr_rule, scenarios):
    refs, others = reference_run(scenarios), target_run(scenarios)
    return [differences(r, o, stderr_rule) for r, o in zip(refs, others)]


def smaller_versions(scenario):
    """Candidates one step smaller: a file dropped, lines dropped, lines cut."""
    out = []
    for name in sorted(scenario.files):
        data = scenario.files[name]
        lines = re.findall(rb"[^\r]*\r\n?|[^\r]+$", data, re.S) or [data]
        for size in sorted({max(1, len(lines) // 2), max(1, len(lines) // 4), 1}, reverse=True):
            for start in range(0, len(lines), size):
                kept = b"".join(lines[:start] + lines[start + size:])
                if kept != data:
                    out.append(Scenario(scenario.seed, dict(scenario.files, **{name: kept}),
                                        scenario.args))
        for i, line in enumerate(lines):
            if len(line) > 8:
                cut = line[:len(line) // 2] + (b"\r\n" if line.endswith(b"\r\n") else b"")
                out.append(Scenario(scenario.seed, dict(scenario.files, **{
                    name: b"".join(lines[:i] + [cut] + lines[i + 1:])}), scenario.args))
    return out


def shrink(scenario, compare, rounds=40):
    """Keeps the first smaller scenario that still differs, until none does."""
    for _ in range(rounds):
        candidates = smaller_versions(scenario)[:400]
        if not candidates:
            break
        results = compare(candidates)
        smaller = next((c for c, d in zip(candidates, results) if d), None)
        if smaller is None:
            break
        scenario = smaller
    return scenario


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--native", required=True, help="the native briskel: the reference")
    parser.add_argument("--target", required=True, choices=["dos", "windows", "qemu"])
    parser.add_argument("--binary", required=True, help="the build under test")
    parser.add_argument("--launcher", help="windows: the exact-command-line launcher")
    parser.add_argument("--wine-started", action="store_true",
                        help="windows: tests/wine/start has run (the ctest fixture)")
    parser.add_argument("--emulator", help="qemu: the emulator command")
    parser.add_argument("--count", type=int, default=300)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--replay", help="a saved scenario to run again instead")
    parser.add_argument("--save", default=tempfile.gettempdir(), help="where differences go")
    parser.add_argument("--name", help="the build's name in the report")
    options = parser.parse_args()
    # Without a name, a qemu run is named by its emulator (qemu-aarch64, ...).
    name = options.name or (shlex.split(options.emulator)[0] if options.target == "qemu" and
                            options.emulator else options.target)

    reference = native_runner(os.path.abspath(options.native))
    binary = os.path.abspath(options.binary)
    if options.target == "dos":
        dosbox = shutil.which("dosbox")
        if not dosbox:
            print(f"{name} differential: SKIPPED, dosbox is not installed")
            return SKIPPED_EXIT
        target, stderr_rule, batch = dos_runner(binary, dosbox), None, 2000
    elif options.target == "windows":
        if not options.wine_started:
            # Wine's server and services must start with no test's pipes open,
            # or each run waits for them to let go of its output.
            wine = os.path.join(here, "..", "wine")
            subprocess.run([os.path.join(wine, "start")], check=True)
            atexit.register(subprocess.run, [os.path.join(wine, "stop")], check=False)
        target, stderr_rule, batch = windows_runner(binary, os.path.abspath(options.launcher)), \
            reason_cut, 100
    else:
        emulator = shlex.split(options.emulator)
        if not shutil.which(emulator[0]):
            print(f"{name} differential: SKIPPED, {emulator[0]} is not installed")
            return SKIPPED_EXIT
        target, stderr_rule, batch = native_runner(binary, emulator), (lambda e: e), 100

    def compare(scenarios):
        return compare_batch(reference, target, stderr_rule, scenarios)

    if options.replay:
        with open(options.replay) as f:
            todo = [Scenario.from_json(f.read())]
    else:
        todo = [generate(options.seed * 1000003 + n) for n in range(options.count)]
    started = time.time()
    failed = []
    ran = 0
    reported = started
    for at in range(0, len(todo), batch):
        chunk = todo[at:at + batch]
        ran += len(chunk)
        if time.time() - reported >= 30 and len(todo) > batch:
            # A long run says how far it is, so that it is not taken for a hang.
            reported = time.time()
            print(f"{name} differential: {ran - len(chunk)} of {len(todo)} scenarios, "
                  f"{reported - started:.0f} s", flush=True)
        for scenario, found in zip(chunk, compare(chunk)):
            if found:
                failed.append((scenario, found))
        if failed:
            break  # the first difference is the one to look at
    for scenario, found in failed[:1]:
        small = shrink(scenario, compare)
        path = os.path.join(options.save, f"briskel-{name}-seed-{scenario.seed}.json")
        with open(path, "w") as f:
            f.write(small.to_json())
        print(f"FAIL {name}: scenario {scenario.seed} (of seed {options.seed}) differs:")
        for line in compare([small])[0] or found:
            print(f"    {line}")
        print(f"    shrunk to {sum(len(d) for d in small.files.values())} bytes of files, "
              f"args {small.args!r}, saved as {path}")
        print("    replay: " + " ".join(a if a else "''" for a in sys.argv[:1] + [
            arg for pair in zip(sys.argv[1::2], sys.argv[2::2])
            if pair[0] not in ("--count", "--seed", "--replay") for arg in pair] +
            ["--replay", path]))
    first = f", the first is number {todo.index(failed[0][0]) + 1}" if failed else ""
    print(f"{name} differential: {ran} scenarios, {len(failed)} with a difference{first}, "
          f"{time.time() - started:.1f} s (seed {options.seed})")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
