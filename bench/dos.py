#!/usr/bin/env python3
"""The DOS benchmark: BRISKEL.COM beside another build in one DOSBox boot per
cycle setting, timed by the BIOS tick count (TICKS.COM) inside the boot. Fixed
cycles make the emulated time repeat from run to run, whatever the host does;
it is emulated time, about that of a 386 at 3000 cycles.

  bench/dos.py --com build/release/BRISKEL.COM [--before OLD.COM] [--also NAME=X.COM] \\
               (--also LIMIT=READLOOP.COM adds the ratio to that read loop) \\
               --ticks TICKS.COM --data build/bench-data [--cycles 3000 20000] [--rounds 3] \\
               [--jobs board scan]
"""

import argparse
import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import run_dos  # noqa: E402

TICKS_A_SECOND = 18.2065
# name, command tail, runs a round, the files it reads
JOBS = [("board", b"USERS.LST .\\ BOARD.CFG OUT 100 100 BOARD.SEL", 5,
         ["USERS.LST", "BOARD.CFG", "BOARD.SEL"]),
        ("scan", b"NONE.LST .\\ AREAS.CFG OUT 1 777 AREAS.SEL", 1,
         ["NONE.LST", "AREAS.CFG", "AREAS.SEL"])]


def measure(options, builds, cycles, root):
    batch = [b"@ECHO OFF", b"DEL T.TXT"]
    order = []
    for _ in range(options.rounds):
        for job, tail, runs, _ in JOBS:
            for name in builds:
                batch.append(b"TICKS >> T.TXT")
                batch += [name.encode() + b".COM " + tail + b" > NUL"] * runs
                order.append((job, name, runs))
    batch.append(b"TICKS >> T.TXT")
    run_dos.boot(options.dosbox, root, batch, 3600,
                 cpu=f"core=normal\ncputype=386\ncycles=fixed {cycles}")
    with open(os.path.join(root, "T.TXT")) as f:
        ticks = [int(line) for line in f if line.strip()]
    if len(ticks) != len(order) + 1:
        sys.exit(f"dos bench: {len(ticks)} tick counts for {len(order)} timings")
    seconds = {}
    for i, (job, name, runs) in enumerate(order):
        seconds.setdefault((job, name), []).append((ticks[i + 1] - ticks[i]) / TICKS_A_SECOND / runs)
    return {key: min(values) for key, values in seconds.items()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--com", required=True)
    parser.add_argument("--before", help="another build, timed beside it in the same boot")
    parser.add_argument("--also", action="append", default=[], metavar="NAME=PATH",
                        help="more builds for more columns (NAME: up to 8 letters)")
    parser.add_argument("--ticks", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--cycles", type=int, nargs="+", default=[3000, 20000])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--jobs", nargs="+", default=[j[0] for j in JOBS],
                        help="board, scan (the scan takes minutes at 3000 cycles)")
    parser.add_argument("--dosbox", default=shutil.which("dosbox"))
    options = parser.parse_args()
    JOBS[:] = [j for j in JOBS if j[0] in options.jobs]
    builds = {"NEW": options.com}
    for also in options.also:
        name, _, path = also.partition("=")
        builds[name.upper()] = path
    if options.before:
        builds["BEFORE"] = options.before
    ratios = (["new / limit"] if "LIMIT" in builds else []) + (["new / before"] if options.before else [])
    print("| cycles | case | " + " | ".join([f"{n.lower()} s" for n in builds] + ratios) + " |")
    print("|---:|---|" + "---:|" * (len(builds) + len(ratios)))
    for cycles in options.cycles:
        with tempfile.TemporaryDirectory(prefix="briskel-dosbench-") as root:
            for name, path in builds.items():
                shutil.copy(path, os.path.join(root, name + ".COM"))
            shutil.copy(options.ticks, os.path.join(root, "TICKS.COM"))
            for _, _, _, files in JOBS:
                for f in files:
                    os.link(os.path.join(options.data, f), os.path.join(root, f)) \
                        if not os.path.exists(os.path.join(root, f)) else None
            result = measure(options, list(builds), cycles, root)
        for job, _, _, _ in JOBS:
            times = [result[(job, n)] for n in builds]
            row = f"| {cycles} | {job} | " + " | ".join(f"{t:.3f}" for t in times)
            if "LIMIT" in builds:
                row += f" | {times[0] / result[(job, 'LIMIT')]:.2f}"
            if options.before:
                row += f" | {times[0] / times[-1]:.2f}"
            print(row + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
