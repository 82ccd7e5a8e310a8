#!/usr/bin/env python3
"""Writes the benchmark's inputs: list files of a million lines of about 70 bytes
(none, one and a hundred of them carrying the key 777), a conference file of
65535 lines and a selection string of 255 characters; and a board as a sysop
runs it: 5000 users of whom 1878 have the level 100 (and once with only one
of them), and 200 conferences."""

import os
import random
import sys

FIRST = ("Alice Bruno Carla Dieter Elena Frank Greta Hugo Ines Jonas Karin Lars Mira Nils Olga "
         "Paul Quinn Rosa Sven Tina Uwe Vera Walt Xenia Yusuf Zora").split()
LAST = ("Adler Berger Castro Dahl Eklund Fischer Gruber Hansen Ivanova Jensen Keller Lindqvist "
        "Moreau Novak Olsen Petrov Quist Richter Svensson Toth").split()
CITIES = "Hamburg Malmo Graz Lyon Porto Brno Turku Aarhus Ghent Bergen".split()
LEVELS = [b"10", b"20", b"50", b"100", b"200", b"255"]
KEY = b"777"


def list_lines(rng, count):
    for i in range(count):
        yield b"%d,%s,%s %s,%s,+%02d %03d %06d,2026-%02d-%02d,%d,ANSI" % (
            100000 + i, rng.choice(LEVELS), rng.choice(FIRST).encode(), rng.choice(LAST).encode(),
            rng.choice(CITIES).encode(), rng.randint(10, 99), rng.randint(100, 999),
            rng.randint(0, 999999), rng.randint(1, 12), rng.randint(1, 28), rng.randint(1, 9999))


def write_list(path, lines, matching):
    every = len(lines) // (matching + 1) if matching else 0
    with open(path, "wb") as f:
        for i, line in enumerate(lines):
            if matching and i % every == every // 2 and i // every < matching:
                first, _, rest = line.partition(b",")
                line = first + b"," + KEY + b"," + rest.partition(b",")[2]
            f.write(line + b"\r\n")


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = random.Random(1987)
    lines = list(list_lines(rng, 1000000))
    write_list(os.path.join(out, "NONE.LST"), lines, 0)
    write_list(os.path.join(out, "ONE.LST"), lines, 1)
    write_list(os.path.join(out, "HUNDRED.LST"), lines, 100)
    with open(os.path.join(out, "AREAS.CFG"), "wb") as f:
        for i in range(65535):
            if i % 97 == 13:
                f.write(b"0   NOT USED\r\n")
            else:
                f.write(b"%-4d%-31s %d\r\n" % (rng.choice([0, 10, 20, 50, 100, 200, 255, 999]),
                                               b"Conference number %d" % i, rng.randint(0, 1)))
    with open(os.path.join(out, "AREAS.SEL"), "wb") as f:
        f.write(bytes(rng.choice(b"111*0") for _ in range(255)) + b"\r\n")

    users = list(list_lines(rng, 5000))
    level_100 = set(rng.sample(range(5000), 1878))
    board = []
    for i, line in enumerate(users):
        first, _, rest = line.partition(b",")
        level = b"100" if i in level_100 else rng.choice([b"10", b"20", b"50", b"200", b"255"])
        board.append(first + b"," + level + b"," + rest.partition(b",")[2] + b"\r\n")
    with open(os.path.join(out, "USERS.LST"), "wb") as f:
        f.write(b"".join(board))
    # The same board with one user of level 100 left: the others are 101.
    first_match = min(level_100)
    with open(os.path.join(out, "USERS1.LST"), "wb") as f:
        f.write(b"".join(line if i <= first_match else line.replace(b",100,", b",101,", 1)
                         for i, line in enumerate(board)))
    with open(os.path.join(out, "BOARD.CFG"), "wb") as f:
        for i in range(200):
            f.write(b"%-4d%-31s %d\r\n" % (rng.choice([0, 10, 20, 50, 100, 200]),
                                           b"Board area %d" % i, rng.randint(0, 1)))
    with open(os.path.join(out, "BOARD.SEL"), "wb") as f:
        f.write(bytes(rng.choice(b"111*0") for _ in range(200)) + b"\r\n")


if __name__ == "__main__":
    main()
