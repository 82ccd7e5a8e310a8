"""Random scenarios for the differential run: a list file, a conference file, a
selection file and a command line, drawn from a seed so that any one can be made
again. They reach the rules where builds could part: CR, LF and Ctrl-Z in every
place, lines around 128 and 255 bytes and around the hosted 64 KiB buffer, key
fields of 0-5 characters, numbers of every form, NOT USED and star flags, short
and long selection strings with NUL bytes in them, several matching lines,
missing files, lists in missing folders and in "folders" that are files, and
short command lines. Every name is 8.3 upper case and every command line fits a DOS
command tail and the DOS shell, so that every scenario runs on every build.
"""

import json
import random

LIST, CONFERENCES, SELECTION = "L.LST", "C.TXT", "S.TXT"
HOSTED_BUFFER = 65536

NUMBERS = ["0", "1", "7", "10", "50", "100", "255", "-1", "+5", "-0", "$0", "$10", "$7FFF",
           "$8000", "$FFFF", "$1FFFF", "$ff", "32767", "32768", "65535", "65536", "-32768",
           "-32769", "99999", "007", " 10", "  -3", "1x", "$", "-", "+", "x", "", "1 0"]
KEY_BYTES = "0123456789$+-ABCDEFXZ,"
LINE_ENDS = ["\r\n"] * 6 + ["\r"] * 2 + ["\n", "\r\r\n", "\n\r", "\r\n\n", "\x1a", "\r\x1a"]
NAME_PARTS = "ABOXZ0179"


class Scenario:
    def __init__(self, seed, files, args):
        self.seed = seed
        self.files = files  # name -> bytes
        self.args = args    # the command tail, bytes

    def to_json(self):
        return json.dumps({"seed": self.seed, "args": self.args.decode("latin-1"),
                           "files": {n: d.decode("latin-1") for n, d in self.files.items()}},
                          indent=1)

    @staticmethod
    def from_json(text):
        d = json.loads(text)
        return Scenario(d["seed"], {n: v.encode("latin-1") for n, v in d["files"].items()},
                        d["args"].encode("latin-1"))


def _key(rng):
    if rng.random() < 0.6:
        return rng.choice([n for n in NUMBERS if n and " " not in n])
    return "".join(rng.choice(KEY_BYTES) for _ in range(rng.randint(1, 6)))


def _line_end(rng):
    return rng.choice(LINE_ENDS)


def _filler(rng, length):
    return "".join(rng.choice("abcxyz ,;.-0123456789") for _ in range(length))


def _list_line(rng, key):
    """A list line: matching, near-matching, or neither, of any length."""
    first = rng.choice(["", "U", "12", _filler(rng, rng.choice([3, 120, 126, 127, 128, 250, 251,
                                                                252, 253, 254, 255, 300]))])
    first = first.replace(",", ".")
    kind = rng.random()
    if kind < 0.35:
        field = key
    elif kind < 0.5:
        field = key[:-1] if len(key) > 1 else key + "0"
    elif kind < 0.6:
        field = " " + key
    elif kind < 0.7:
        field = ""
    else:
        field = _key(rng)
    if rng.random() < 0.1:
        return first  # no comma at all
    after = rng.choice([",", ",x", ",", ""]) + _filler(rng, rng.choice([0, 5, 40, 200, 300]))
    return first + "," + field + after


def _list_file(rng, key):
    lines = [_list_line(rng, key) for _ in range(rng.randint(0, 12))]
    text = "".join(line + _line_end(rng) for line in lines)
    if rng.random() < 0.06:
        # Lines that cross the hosted buffer's end, then a few more.
        pad = HOSTED_BUFFER - len(text) + rng.randint(-300, 40)
        if pad > 0:
            text += "".join("P,%d,x\r\n" % rng.randint(0, 9) for _ in range(pad // 7))
        text += "".join(_list_line(rng, key) + _line_end(rng) for _ in range(4))
    if lines and rng.random() < 0.3:
        text = text[:-len("\r\n")] if text.endswith("\r\n") else text  # a last line with no end
    return text


def _conference_line(rng):
    kind = rng.random()
    level = rng.choice(NUMBERS)
    if kind < 0.1:
        return rng.choice(["", "1", "12", "1234", level])
    name = rng.choice(["Main", "NOT USED", "NOT USE", "not used", "Chat", "X" * 31, "Area 51",
                       _filler(rng, rng.randint(0, 40))])
    line = (level + " " * 4)[:4] if rng.random() < 0.8 else level + " "
    line += (name + " " * 32)[:32] if rng.random() < 0.7 else name
    if len(line) >= 36 or rng.random() < 0.5:
        line = (line + " " * 36)[:36] + rng.choice("1102 *")
    if rng.random() < 0.15:
        line += _filler(rng, rng.choice([50, 91, 92, 200, 219, 220, 300]))
    return line


def _conference_file(rng):
    lines = [_conference_line(rng) for _ in range(rng.randint(0, 10))]
    return "".join(line + _line_end(rng) for line in lines)


def _selection_file(rng):
    length = rng.choice([0, 1, 3, 10, 127, 128, 254, 255, 256, 300])
    text = "".join(rng.choice("11*0x1*\x00") for _ in range(length))
    return text + rng.choice(["\r\n", "\r", "", "\x1a", "\r\n0000\r\n"])


def _name_part(rng):
    return "".join(rng.choice(NAME_PARTS) for _ in range(rng.randint(1, 3)))


def generate(seed):
    rng = random.Random(seed)
    key = _key(rng)
    prefix = rng.choice(["./", "P", "Q"])
    first, second = _name_part(rng), _name_part(rng)
    folder = "" if prefix == "./" else prefix
    output = folder + first + second + ".DAT"
    files = {LIST: _list_file(rng, key), folder + CONFERENCES: _conference_file(rng),
             folder + SELECTION: _selection_file(rng)}
    if rng.random() < 0.1:
        files[output] = "a stale list\r\n"
    if rng.random() < 0.08:
        del files[rng.choice(sorted(files))]
    if rng.random() < 0.08:
        # The list in a folder that is not there, or that is a file.
        files.pop(output, None)
        first = "Z/" + first
        output = folder + first + second + ".DAT"
        if rng.random() < 0.5:
            files[folder + "Z"] = "not a folder\r\n"
    words = [LIST, prefix, CONFERENCES, first, second, key, SELECTION]
    roll = rng.random()
    if roll < 0.05:
        words = words[:rng.randint(0, 6)]
    elif roll < 0.1:
        words += ["EXTRA", "9"]
    separators = [" "] * 8 + ["  ", "\t"]
    args = "".join(w + rng.choice(separators) for w in words).rstrip(" \t")
    return Scenario(seed, {n: d.encode("latin-1") for n, d in files.items()},
                    args.encode("latin-1"))
