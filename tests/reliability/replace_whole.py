#!/usr/bin/env python3
"""A list is replaced whole or not at all, the way a board with several nodes
uses it: real processes, a host's reader beside rewriting runs, signals and a
file-size limit in the middle of a write.

- A reader that opens and reads the list as a host does, beside one and then
  three runs rewriting it, sees only whole lists, never an empty, partial or
  missing one. Bounded by the number of runs, not by time.
- Two runs from different inputs started together leave one of the two lists.
- SIGINT, SIGTERM, SIGHUP and SIGQUIT sent once the new list is being written
  leave the previous list and no other file; the last three end the process by
  the signal.
- Leftovers of killed runs go once they are an hour old, and nothing else.
- Another program writes the old list in place while runs compare it with
  their own bytes: exit 0 always leaves the run's own bytes, never the other
  program's.
- SIGINT (Ctrl-C under Wine) at random moments of many runs: exit 0 with the
  whole new list, or exit 255 with a whole list, the old or the new; never exit
  0 with the old list, never a file left beside it. A file-size limit is a failed write: exit 1 and its line. Under
  Wine, SIGINT reaches the program as Ctrl-C.

With --runner tests/wine/run and --reader (tests/wine/list_reader.exe) the
reader and writers run under Wine; the reader opens the list as fopen does.
"""

import argparse
import os
import random
import resource
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import ARGS, OUTPUT, report, sanitizer_env, write_files  # noqa: E402

PREVIOUS = b"the list an earlier run left\r\n"


def board(conferences):
    """Inputs whose lists for keys 100 and 50 differ in every line."""
    lines = b"".join(b"%-4d%-31s 1\r\n" % (50 if i % 2 else 100, b"Conference %d" % i)
                     for i in range(conferences))
    return {"L.LST": b"A,100,x\r\nB,50,x\r\n", "C.TXT": lines, "S.TXT": b"1" * 255 + b"\r\n"}


def args_for(key):
    return ARGS[:5] + [key] + ARGS[6:]


def expected_lists(command, files):
    """The list of each key, from a run of its own."""
    lists = {}
    for key in ("100", "50"):
        with tempfile.TemporaryDirectory(prefix="briskel-whole-") as work:
            write_files(work, files)
            subprocess.run(command + args_for(key), cwd=work, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, env=sanitizer_env(), check=True, timeout=300)
            with open(os.path.join(work, OUTPUT), "rb") as f:
                lists[key] = f.read()
    return lists


def python_reader(work, stop, seen):
    """Reads the list again and again, as a host does, until told to stop."""
    path = os.path.join(work, OUTPUT)
    while not stop.is_set():
        try:
            with open(path, "rb") as f:
                data = f.read()
        except FileNotFoundError:
            data = None
        seen.append(data)


def readers_view(options, command, work, writers, runs_each, keys):
    """Starts `writers` nodes that each run briskel `runs_each` times with the
    keys given in turn, and a reader beside them; returns what the reader saw."""
    stop = threading.Event()
    seen = []
    writer_failures = []
    if options.reader:
        reader = subprocess.Popen(command[:-1] + [os.path.abspath(options.reader), OUTPUT, "STOP"],
                                  cwd=work, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    else:
        reader = threading.Thread(target=python_reader, args=(work, stop, seen))
        reader.start()

    def node(number):
        for run in range(runs_each):
            key = keys[(number + run) % len(keys)]
            r = subprocess.run(command + args_for(key), cwd=work, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, env=sanitizer_env(), timeout=300)
            if r.returncode != 0:
                writer_failures.append(f"exit {r.returncode} {r.stderr[:200]!r}")

    nodes = [threading.Thread(target=node, args=(n,)) for n in range(writers)]
    for n in nodes:
        n.start()
    for n in nodes:
        n.join()
    if options.reader:
        open(os.path.join(work, "STOP"), "wb").close()
        out, _ = reader.communicate(timeout=120)
        return out.decode(errors="replace"), writer_failures
    stop.set()
    reader.join()
    return seen, writer_failures


def check_reader(options, command, files, lists, failures):
    passed = 0
    for writers, keys in ((1, ["100"]), (3, ["100", "50"])):
        what = f"a reader beside {writers} rewriting node{'s' if writers > 1 else ''}"
        with tempfile.TemporaryDirectory(prefix="briskel-whole-") as work:
            write_files(work, dict(files, **{OUTPUT: lists["100"]}))
            for key in keys:
                with open(os.path.join(work, f"WHOLE{key}.DAT"), "wb") as f:
                    f.write(lists[key])
            seen, writer_failures = readers_view(options, command, work, writers, options.runs,
                                                 keys)
            if options.reader:
                # The Windows reader prints "whole N", "other N" and "unopened N".
                counts = dict(line.split() for line in seen.split("\n") if line.strip())
                whole, other = int(counts.get("whole", 0)), int(counts.get("other", -1))
                unopened = int(counts.get("unopened", -1))
            else:
                whole = sum(1 for s in seen if s in (lists[k] for k in keys))
                unopened = sum(1 for s in seen if s is None)
                other = len(seen) - whole - unopened
                # On POSIX the name always leads to a whole list.
                other += unopened
            leftovers = sorted(set(os.listdir(work)) - set(files) - {OUTPUT, "STOP"} -
                               {f"WHOLE{k}.DAT" for k in keys})
            problems = []
            if other != 0 or whole == 0:
                problems.append(f"{other} reads saw no whole list, {whole} did")
            if leftovers:
                problems.append(f"files left behind: {leftovers}")
            if writer_failures:
                problems.append(f"{len(writer_failures)} runs did not end 0, the first: "
                                f"{writer_failures[0]}")
            failures.extend(f"{what}: {p}" for p in problems)
            passed += not problems
            print(f"{what}: {whole} whole reads, {other} others, {unopened} opens refused")
    return passed


def check_pairs(options, command, files, lists, failures):
    """Two nodes at one level, from different keys, started together."""
    mixed = 0
    for pair in range(options.pairs):
        with tempfile.TemporaryDirectory(prefix="briskel-pair-") as work:
            write_files(work, files)
            runs = [subprocess.Popen(command + args_for(key), cwd=work, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, env=sanitizer_env())
                    for key in ("100", "50")]
            codes = [(r.wait(timeout=300), r.stderr.read()) for r in runs]
            with open(os.path.join(work, OUTPUT), "rb") as f:
                left = f.read()
            if left not in (lists["100"], lists["50"]) or any(c != (0, b"") for c in codes):
                mixed += 1
                if mixed <= 3:
                    failures.append(f"pair {pair}: {codes}, a list of {len(left)} bytes that is "
                                    "neither run's")
    print(f"two nodes from different keys: {options.pairs - mixed} of {options.pairs} pairs left "
          "one whole list")
    return 1 if mixed == 0 else 0


def new_file_appears(work, process):
    """Waits until the run's new list exists beside the old one; False if the run
    ended first."""
    while process.poll() is None:
        if any(name.startswith(".briskel-") for name in os.listdir(work)):
            return True
    return False


def previous_list_problems(work, files):
    """What is wrong with a folder that should hold the inputs and the list that
    stood before the run, and nothing else."""
    problems = []
    with open(os.path.join(work, OUTPUT), "rb") as f:
        if f.read() != PREVIOUS:
            problems.append("the previous list was touched")
    if sorted(os.listdir(work)) != sorted(list(files) + [OUTPUT]):
        problems.append(f"files left: {sorted(os.listdir(work))}")
    return problems


def check_signals(command, failures, hosted_by_wine):
    files = board(20000)
    files["C.TXT"] *= 100  # two million conference lines: a long write
    passed = 0
    # Wine hands SIGINT to the program as Ctrl-C; the others end Wine itself.
    signals = [signal.SIGINT] if hosted_by_wine else \
        [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT]
    for sig in signals:
        what = f"{signal.Signals(sig).name} while the list is written"
        with tempfile.TemporaryDirectory(prefix="briskel-signal-") as work:
            write_files(work, dict(files, **{OUTPUT: PREVIOUS}))
            process = subprocess.Popen(command + ARGS, cwd=work, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE, env=sanitizer_env())
            if not new_file_appears(work, process):
                failures.append(f"{what}: the run ended before its new list was seen")
                continue
            process.send_signal(sig)
            code = process.wait(timeout=120)
            problems = []
            expected = 255 if sig == signal.SIGINT else -sig
            if code != expected:
                problems.append(f"exit {code}, expected {expected}")
            if process.stderr.read():
                problems.append("something on standard error")
            problems += previous_list_problems(work, files)
            failures.extend(f"{what}: {p}" for p in problems)
            passed += not problems
    if hosted_by_wine:
        return passed
    with tempfile.TemporaryDirectory(prefix="briskel-fsize-") as work:
        write_files(work, dict(files, **{OUTPUT: PREVIOUS}))

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))

        p = subprocess.run(command + ARGS, cwd=work, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, env=sanitizer_env(), preexec_fn=limit,
                           timeout=300)
        problems = []
        if (p.returncode, p.stderr) != (1, b'briskel: cannot write "./O7.DAT": File too large\n'):
            problems.append(f"{p.returncode} {p.stderr!r}")
        problems += previous_list_problems(work, files)
        failures.extend(f"a file-size limit: {p}" for p in problems)
        passed += not problems
    return passed


def check_random_interrupts(options, command, lists, failures):
    """Ctrl-C at a random moment once the run has begun its list: while it is
    written, finished, put in place, and as the run ends. Bounded by count.
    (Under Wine, a SIGINT while Wine itself still starts the program can end
    the process with exit code 0 before any of the program's code runs; those
    moments are before the list is touched and are left out here.)"""
    files = board(2000)
    files["C.TXT"] *= 10

    def start(work):
        process = subprocess.Popen(command + ARGS, cwd=work, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, env=sanitizer_env())
        return process, new_file_appears(work, process)

    with tempfile.TemporaryDirectory(prefix="briskel-ctrlc-") as work:
        write_files(work, files)
        process, seen = start(work)
        began = time.monotonic()
        process.wait(timeout=300)
        span = time.monotonic() - began
        with open(os.path.join(work, OUTPUT), "rb") as f:
            new = f.read()
    rng = random.Random(27)
    outcomes = {}
    bad = 0
    for n in range(options.interrupts):
        with tempfile.TemporaryDirectory(prefix="briskel-ctrlc-") as work:
            write_files(work, dict(files, **{OUTPUT: PREVIOUS}))
            process, seen = start(work)
            if seen:
                time.sleep(rng.uniform(0, span * 1.2))
                process.send_signal(signal.SIGINT)
            try:
                code = process.wait(timeout=120)
            except subprocess.TimeoutExpired:
                # Seen only under Wine on a machine running two test commands
                # at once (and before this suite's Ctrl-C thread closed the new
                # file): the process is killed, as a hard kill may leave the new
                # file, and the list must still be whole.
                process.kill()
                process.wait()
                code = "killed after 120 s"
            with open(os.path.join(work, OUTPUT), "rb") as f:
                left = f.read()
            others = sorted(set(os.listdir(work)) - set(files) - {OUTPUT})
            kind = "new" if left == new else "old" if left == PREVIOUS else "other"
            outcomes[(code, kind)] = outcomes.get((code, kind), 0) + 1
            if code == "killed after 120 s":
                if kind == "other":
                    bad += 1
                    failures.append(f"Ctrl-C {n}: killed after 120 s with another list")
                continue
            if (code, kind) not in ((0, "new"), (255, "old"), (255, "new")) or others:
                bad += 1
                if bad <= 3:
                    failures.append(f"Ctrl-C {n}: exit {code} with the {kind} list, left {others}")
    print("Ctrl-C at random moments: " +
          ", ".join(f"{c} exit {code} with the {kind} list"
                    for (code, kind), c in sorted(outcomes.items(), key=str)))
    return 1 if bad == 0 else 0


FLIPPER = r"""
import os, sys
fd = os.open(sys.argv[1], os.O_RDWR)
original = os.pread(fd, 1, 0)
os.write(1, b"ready\n")
flips = 0
while not os.path.exists(sys.argv[2]):
    os.pwrite(fd, b"#" if flips % 2 == 0 else original, 0)
    flips += 1
print(flips)
"""


def check_written_in_place(options, command, files, lists, failures):
    """The old list is this run's bytes and one line more, so that every byte
    the run makes compares equal and the list still differs at its end; a
    second process keeps the old list open and writes its first byte in place,
    again and again, while the run compares. Bounded by count."""
    old = lists["100"] + b"one more line\r\n"
    codes, foreign, flips = {}, 0, 0
    for trial in range(options.in_place):
        with tempfile.TemporaryDirectory(prefix="briskel-inplace-") as work:
            write_files(work, dict(files, **{OUTPUT: old}))
            stop = os.path.join(work, "STOP")
            flipper = subprocess.Popen([sys.executable, "-c", FLIPPER, os.path.join(work, OUTPUT),
                                        stop], stdout=subprocess.PIPE)
            flipper.stdout.readline()
            r = subprocess.run(command + ARGS, cwd=work, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, env=sanitizer_env(), timeout=300)
            open(stop, "wb").close()
            flips += int(flipper.communicate(timeout=60)[0] or 0)
            with open(os.path.join(work, OUTPUT), "rb") as f:
                left = f.read()
            codes[r.returncode] = codes.get(r.returncode, 0) + 1
            if r.returncode == 0 and left != lists["100"]:
                foreign += 1
                if foreign <= 3:
                    failures.append(f"written in place, trial {trial}: exit 0 with a list of "
                                    f"{len(left)} bytes that is not the run's")
            elif r.returncode != 0:
                failures.append(f"written in place, trial {trial}: exit {r.returncode} "
                                f"{r.stderr!r}")
    print(f"the old list written in place during {options.in_place} runs ({flips} writes): "
          f"exit codes {codes}, {foreign} lists not the run's")
    return 1 if foreign == 0 and set(codes) == {0} else 0


def check_held_open(options, command, failures):
    """Under Windows: a host holds the old list open as fopen does. Let go while
    the run tries again (once its new file is seen), the run puts its list in
    place and ends 0; held for the whole run, it ends 1, the old list stays,
    and its line says that another program holds the list."""
    files = board(20)
    passed = 0
    for let_go in (True, False):
        what = "a host that lets go of the list" if let_go else "a host that holds the list"
        with tempfile.TemporaryDirectory(prefix="briskel-held-") as work:
            write_files(work, dict(files, **{OUTPUT: PREVIOUS}))
            holder = subprocess.Popen(command[:-1] + [os.path.abspath(options.holder), OUTPUT,
                                                      "STOP"], cwd=work, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL)
            holder.stdout.readline()
            run = subprocess.Popen(command + ARGS, cwd=work, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, env=sanitizer_env())
            if let_go:
                new_file_appears(work, run)
                open(os.path.join(work, "STOP"), "wb").close()
            err = run.communicate(timeout=300)[1]
            open(os.path.join(work, "STOP"), "wb").close()
            holder.wait(timeout=60)
            with open(os.path.join(work, OUTPUT), "rb") as f:
                left = f.read()
            others = sorted(n for n in os.listdir(work) if n.startswith(".briskel-"))
            if let_go:
                ok = run.returncode == 0 and left != PREVIOUS and not err and not others
            else:
                ok = (run.returncode == 1 and left == PREVIOUS and not others and
                      err.rstrip().endswith(b"another program holds the list open"))
            if not ok:
                failures.append(f"{what}: exit {run.returncode} {err!r}, the "
                                f"{'old' if left == PREVIOUS else 'new'} list, left {others}")
            passed += ok
    return passed


def check_leftovers(options, command, failures):
    """What killed runs left: gone once an hour old; young ones, and names of
    another form, stay. Names of the form that are no leftover (links, a FIFO,
    a folder, all an hour old, links to hour-old private files) stay, and so do
    their targets; a leftover that another program holds open (under Wine)
    stays without failing the run. A FIFO at the list's name, which nobody
    reads, ends the run with exit 1 at once."""
    files = board(20)
    hour_ago = time.time() - 3700
    old = [".briskel-1-0000abcd", ".briskel-4242-deadbeef", ".briskel-7-12"]
    kept = [".briskel-9-0badf00d", ".briskel-1-xyz", ".briskel-1-abcd.DAT", "x.briskel-1-ab"]
    planted = {".briskel-11-0000aaaa": "link", ".briskel-12-0000bbbb": "link elsewhere",
               ".briskel-13-0000cccc": "fifo", ".briskel-14-0000dddd": "folder",
               ".briskel-15-0000eeee": "device link", ".briskel-16-0000ffff": "dangling link"}
    passed = 1
    with tempfile.TemporaryDirectory(prefix="briskel-left-") as work, \
            tempfile.TemporaryDirectory(prefix="briskel-victim-") as elsewhere:
        write_files(work, dict(files, **{n: b"left\r\n" for n in old + kept}))
        victims = {os.path.join(work, "PRIVATE.TXT"): b"mine\r\n",
                   os.path.join(elsewhere, "PRIVATE.TXT"): b"mine too\r\n"}
        for path, data in victims.items():
            with open(path, "wb") as f:
                f.write(data)
            os.chmod(path, 0o600)
        for name, kind in planted.items():
            path = os.path.join(work, name)
            if kind == "link":
                os.symlink("PRIVATE.TXT", path)
            elif kind == "link elsewhere":
                os.symlink(os.path.join(elsewhere, "PRIVATE.TXT"), path)
            elif kind == "fifo":
                os.mkfifo(path)
            elif kind == "folder":
                os.mkdir(path)
            elif kind == "device link":
                os.symlink("/dev/null", path)
            else:
                os.symlink("NOWHERE", path)
        for path in list(victims) + [os.path.join(work, n) for n in old + kept[1:] + list(planted)
                                     if planted.get(n) not in ("device link", "dangling link")]:
            os.utime(path, (hour_ago, hour_ago), follow_symlinks=False)
            if os.path.islink(path):
                os.utime(path, (hour_ago, hour_ago))
        # The young leftover is written "in two hours": young by any clock the
        # run reads, the test's own included.
        later = time.time() + 7200
        os.utime(os.path.join(work, kept[0]), (later, later))
        holder = None
        if options.holder:
            held = ".briskel-17-00001234"
            with open(os.path.join(work, held), "wb") as f:
                f.write(b"held\r\n")
            os.utime(os.path.join(work, held), (hour_ago, hour_ago))
            holder = subprocess.Popen(command[:-1] + [os.path.abspath(options.holder), held, "STOP"],
                                      cwd=work, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            holder.stdout.readline()
            kept = kept + [held]
        # Natively the change time counts too, which no program sets back: the
        # file system's clock as the run reads it runs an hour ahead instead.
        clock = {"LD_PRELOAD": options.injector,
                 "BRISKEL_FILE_CLOCK_AHEAD": "3700"} if options.injector else None
        r = subprocess.run(command + ARGS, cwd=work, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, env=sanitizer_env(clock), timeout=300)
        if holder:
            open(os.path.join(work, "STOP"), "wb").close()
            holder.wait(timeout=60)
        left = sorted(n for n in os.listdir(work) if "briskel" in n)
        if r.returncode != 0 or r.stderr or left != sorted(kept + list(planted)):
            failures.append(f"leftovers: exit {r.returncode} {r.stderr!r}, left {left}")
            passed = 0
        for path, data in victims.items():
            if not os.path.exists(path) or open(path, "rb").read() != data:
                failures.append(f"leftovers: a planted link's target {path} was touched")
                passed = 0
    with tempfile.TemporaryDirectory(prefix="briskel-fifo-") as work:
        write_files(work, files)
        os.mkfifo(os.path.join(work, OUTPUT))
        r = subprocess.run(command + ARGS, cwd=work, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, env=sanitizer_env(), timeout=300)
        if r.returncode != 1 or not r.stderr.startswith(b"briskel: cannot create"):
            failures.append(f"a FIFO nobody reads at the list's name: exit {r.returncode} "
                            f"{r.stderr!r}")
            passed = 0
    return passed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--runner", help="a program that runs the binary, such as tests/wine/run")
    parser.add_argument("--reader", help="a Windows reader that opens the list as fopen does")
    parser.add_argument("--holder", help="a Windows program that holds a file open as fopen does")
    parser.add_argument("--injector", help="the fault injector, whose file-system clock ages "
                        "leftovers (native runs)")
    parser.add_argument("--conferences", type=int, default=65535)
    parser.add_argument("--runs", type=int, default=20, help="runs of each rewriting node")
    parser.add_argument("--pairs", type=int, default=20)
    parser.add_argument("--interrupts", type=int, default=200, help="runs given Ctrl-C at random")
    parser.add_argument("--in-place", type=int, default=30,
                        help="runs beside a program that writes the old list in place")
    options = parser.parse_args()
    command = ([os.path.abspath(options.runner)] if options.runner else []) + \
        [os.path.abspath(options.binary)]
    files = board(options.conferences)
    lists = expected_lists(command, files)
    failures = []
    passed = check_reader(options, command, files, lists, failures)
    passed += check_pairs(options, command, files, lists, failures)
    passed += check_signals(command, failures, options.runner is not None)
    passed += check_random_interrupts(options, command, lists, failures)
    passed += check_leftovers(options, command, failures)
    if options.holder:
        passed += check_held_open(options, command, failures)
    passed += check_written_in_place(options, command, files, lists, failures)
    return report("replace whole", failures, passed)


if __name__ == "__main__":
    sys.exit(main())
