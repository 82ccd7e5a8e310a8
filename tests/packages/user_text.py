"""What a text in the DOS or the Windows package must be for its readers: CR LF
line ends, at most 80 columns, plain ASCII, no overstrike, no Unix command, and
every example file it names present in the package."""

import re

# What a DOS or Windows user cannot run or has no such path for.
UNIX = [rb"^\s*\$ ", rb"echo \$\?", rb"/usr/", rb"\bcat ", rb"\bhead -", rb"\bcp -r", rb"\bsed '",
        rb"man -l", rb"~/"]
EXAMPLES = [b"USERS.LST", b"AREAS.CFG", b"AREAS.SEL"]


def problems(name, text, files):
    """`files`: the names in the package, upper-cased, with / between parts."""
    found = []
    if re.search(rb"(?<!\r)\n", text) or re.search(rb"\r(?!\n)", text):
        found.append(f"{name}: a line end that is not CR LF")
    if b"\x08" in text or any(b > 0x7E and b not in (0x0D, 0x0A) for b in text) or \
            any(b < 0x20 and b not in (0x0D, 0x0A, 0x09) for b in text):
        found.append(f"{name}: not plain ASCII, or an overstrike")
    long = [n for n, line in enumerate(text.split(b"\r\n"), 1) if len(line) > 80]
    if long:
        found.append(f"{name}: lines over 80 columns: {long[:5]}")
    for pattern in UNIX:
        for line in text.split(b"\r\n"):
            if re.search(pattern, line):
                found.append(f"{name}: a Unix command: {line.strip()[:60]!r}")
    for example in EXAMPLES:
        if example in text and not any(f.endswith(b"/" + example) for f in files):
            found.append(f"{name} names {example!r}, which the package lacks")
    return found
