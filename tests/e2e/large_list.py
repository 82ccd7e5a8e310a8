#!/usr/bin/env python3
"""A list file over 2 GiB (sparse: 2 GiB of NUL bytes, then a line end and the
one matching line) is read to its end: a 32-bit build needs 64-bit file
offsets for its open, its fstat and its reads."""

import argparse
import os
import shlex
import subprocess
import sys
import tempfile

SIZE = (2 << 30) + 4096


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    options = parser.parse_args()
    emulator = shlex.split(os.environ.get("BRISKEL_EMULATOR", ""))
    with tempfile.TemporaryDirectory(prefix="briskel-large-") as work:
        with open(os.path.join(work, "L.LST"), "wb") as f:
            f.truncate(SIZE)
            f.seek(SIZE)
            f.write(b"\r\nA,100,x\r\n")
        for name, data in (("C.TXT", b"0   Main\r\n"), ("S.TXT", b"1\r\n")):
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
        r = subprocess.run(emulator + [os.path.abspath(options.binary), "L.LST", "./", "C.TXT",
                                       "O", "7", "100", "S.TXT"],
                           cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=600)
        path = os.path.join(work, "O7.DAT")
        written = open(path, "rb").read() if os.path.exists(path) else None
    if (r.returncode, r.stderr, written) != (0, b"", b"Main\r\n"):
        print(f"FAIL a list over 2 GiB: exit {r.returncode}, {r.stderr!r}, list {written!r}")
        return 1
    print("a list over 2 GiB: read to its end, its last line matched")
    return 0


if __name__ == "__main__":
    sys.exit(main())
