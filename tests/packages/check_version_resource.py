#!/usr/bin/env python3
"""briskel.exe carries a version resource with the project's version, as the
build gives it (--version): the fixed file information that Windows reads, and
the FileVersion string its file properties show."""

import argparse
import os
import struct
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import outcome  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--version", required=True)
    options = parser.parse_args()
    exe = open(options.exe, "rb").read()
    version = options.version
    numbers = [int(n) for n in version.split(".")] + [0]
    problems = []
    # VS_FIXEDFILEINFO: its signature, then the structure version, then the
    # file version as two 32-bit words (major.minor, patch.build).
    at = exe.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        problems.append("no fixed file information")
    else:
        ms, ls = struct.unpack_from("<II", exe, at + 8)
        found = [ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF]
        if found != numbers[:4]:
            problems.append(f"file version {found}, expected {numbers[:4]}")
    for key, value in (("FileVersion", version), ("ProductVersion", version),
                       ("OriginalFilename", "briskel.exe")):
        pair = key.encode("utf-16-le")
        at = exe.find(pair)
        if at < 0 or value.encode("utf-16-le") not in exe[at:at + 200]:
            problems.append(f"no {key} {value}")
    return outcome.report("version resource", problems)


if __name__ == "__main__":
    sys.exit(main())
