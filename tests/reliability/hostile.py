#!/usr/bin/env python3
"""Hostile input: random bytes, NUL, runs of lone CR and LF, a 100 MB line, a
list file of a million lines, long parameters and bytes 80h-FFh. Every run must
end with 0 or 1 as the failure policy says: no crash, no hang, no sanitizer
report, and the inputs untouched."""

import argparse
import os
import random
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import ARGS, changed_inputs, report, run, sanitizer_env  # noqa: E402


def cases(rng):
    def noise(n):
        return bytes(rng.getrandbits(8) for _ in range(n))

    def crlf_noise(n):
        return bytes(rng.choice(b"\r\n\x1a\x00 ,1*$-0123456789ABCNOTUSED") for _ in range(n))

    normal = {"L.LST": b"A,100,x\r\n", "C.TXT": b"0   Main\r\n", "S.TXT": b"1\r\n"}
    for i in range(12):
        yield f"random bytes {i}", {"L.LST": noise(5000) + b"\r\nA,100,\r\n", "C.TXT": noise(5000),
                                    "S.TXT": noise(400)}, ARGS
        yield f"random line ends {i}", {"L.LST": crlf_noise(8000), "C.TXT": crlf_noise(8000),
                                        "S.TXT": crlf_noise(300)}, ARGS
    yield "only NUL", {"L.LST": b"\0" * 10000, "C.TXT": b"\0" * 10000, "S.TXT": b"\0" * 300}, ARGS
    yield "lone CR runs", {"L.LST": b"A,100,x" + b"\r" * 70000, "C.TXT": b"\r" * 70000,
                           "S.TXT": b"\r" * 10}, ARGS
    yield "lone LF runs", {"L.LST": b"A,100,x\r\n" + b"\n" * 70000, "C.TXT": b"\n" * 70000 + b"x",
                           "S.TXT": b"\n" * 10}, ARGS
    line = b"A,100," + b"x" * (100 * 1024 * 1024)
    yield "a 100 MB list line", dict(normal, **{"L.LST": line}), ARGS
    yield "a 100 MB conference line", dict(normal, **{"C.TXT": b"0   " + line + b"\r\n0   next\r\n"}), ARGS
    yield "a million list lines", dict(normal, **{"L.LST": b"".join(
        b"user%d,%d,%d\r\n" % (i, 100 if i % 100000 == 0 else i % 1000, i) for i in range(1000000))}), ARGS
    long_one = "P" * 300
    yield "parameters of 300 bytes", normal, [long_one] * 7
    high = bytes(range(0x80, 0x100)).decode("latin-1")
    yield "parameters of bytes 80h-FFh", normal, [high, high[:40], high[40:80], "O", "7", high[:4], "S"]
    yield "a parameter made of 255 bytes of a 300-byte prefix", normal, \
        ["L.LST", "./" + "d" * 298, "C.TXT", "O", "7", "100", "S.TXT"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--seed", type=int, default=2026)
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    failures, passed = [], 0
    for name, files, args in cases(random.Random(options.seed)):
        args = [a.encode("latin-1") if isinstance(a, str) else a for a in args]
        try:
            r = run(binary, files, args=args, env=sanitizer_env(), timeout=300)
        except Exception as e:  # a hang shows as a timeout
            failures.append(f"{name}: {e}")
            continue
        problems = []
        if r.code not in (0, 1):
            problems.append(f"exit code {r.code}")
        if b"Sanitizer" in r.stderr or b"runtime error" in r.stderr:
            problems.append(f"sanitizer report: {r.stderr[:400]!r}")
        if r.code == 1 and len(r.stderr.splitlines()) != 1:
            problems.append(f"stderr is not one line: {r.stderr[:200]!r}")
        if r.code == 0 and r.stderr:
            problems.append(f"stderr {r.stderr[:200]!r} on success")
        problems.extend(f"{n} changed" for n in changed_inputs(files, r.files))
        failures.extend(f"{name}: {p}" for p in problems)
        passed += not problems
    return report("hostile input", failures, passed)


if __name__ == "__main__":
    sys.exit(main())
