#!/usr/bin/env python3
"""Interleaved timing: two commands in turn, A B A B ..., each pinned to one
processor and writing to a pipe, with the ratio A/B taken pair by pair, so that
a drift of the machine's speed (the page cache, another load) hits both alike.
Prints the median of each and the median ratio with its spread.

  bench/pairs.py --runs 100 --name NAME -- 'COMMAND A' 'COMMAND B'   (in the current folder)
"""

import argparse
import os
import shlex
import shutil
import statistics
import sys
import time


def timed(command):
    """Seconds from the spawn to the reaped end; its output is read from a pipe."""
    read_end, write_end = os.pipe()
    devnull = os.open(os.devnull, os.O_WRONLY)
    start = time.perf_counter()
    pid = os.posix_spawn(command[0], command, os.environ,
                         file_actions=[(os.POSIX_SPAWN_DUP2, write_end, 1),
                                       (os.POSIX_SPAWN_DUP2, devnull, 2),
                                       (os.POSIX_SPAWN_CLOSE, read_end)])
    os.close(write_end)
    while os.read(read_end, 65536):
        pass
    os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    os.close(read_end)
    os.close(devnull)
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=100)
    parser.add_argument("--warmup", type=int, default=5)
    parser.add_argument("--name", required=True)
    parser.add_argument("a")
    parser.add_argument("b")
    options = parser.parse_args()
    # Pinned here: the commands inherit the processor, and no launcher is timed.
    if os.cpu_count() > 1:
        os.sched_setaffinity(0, {1})
    a, b = shlex.split(options.a), shlex.split(options.b)
    a[0], b[0] = shutil.which(a[0]), shutil.which(b[0])
    for _ in range(options.warmup):
        timed(a), timed(b)
    times_a, times_b, ratios = [], [], []
    for _ in range(options.runs):
        ta, tb = timed(a), timed(b)
        times_a.append(ta)
        times_b.append(tb)
        ratios.append(ta / tb)
    q = statistics.quantiles(ratios, n=4)
    print(f"| {options.name} | {statistics.median(times_a) * 1000:.2f} | "
          f"{statistics.median(times_b) * 1000:.2f} | {statistics.median(ratios):.2f} | "
          f"{q[0]:.2f}-{q[2]:.2f} | {options.runs} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
