"""Reads the end-to-end cases that the native, DOS and Windows runners share.

A file of cases holds blocks like this one:

    case one-match
      file USERS.LST "A,100,x\\r\\n"
      file CONF.TXT  "0   General\\r\\n"
                     "1   Chat\\r\\n"
      args "USERS.LST ./ CONF.TXT O 7 100 SEL.TXT"
      stdout banner
      expect O7.DAT "General\\r\\n"
      exit 0

Keys (one per line, two-space indent; a value may go on over further lines that
start with a quoted string):
  file NAME VALUE      an input file, written before the run
  dir NAME             a directory that exists before the run
  console NAME         standard output is appended to this input file instead of
                       being captured (its bytes are then checked by `expect`)
  args VALUE           the command tail, exactly as a DOS batch line would pass it
  argv VALUE...        these exact argv elements instead of args (not on DOS; under
                       Wine they become the command line that Wine builds from them)
  stdout VALUE         the console bytes; `banner` and `refusal` name the two usual ones,
                       `version` the lines of "briskel --version" (the version the
                       runner is given, then the copyright and the licence),
                       `explain-version` the same of briskel-explain
  shows VALUE          a whole console line that must appear (instead of stdout; may repeat)
  stderr VALUE         stderr is one line that begins with VALUE; without it, stderr is empty
  expect NAME VALUE    a file that must exist afterwards with exactly these bytes
  absent NAME          a file that must not exist afterwards
  exit N               the exit code
  skip PLATFORM WHY    not run on PLATFORM (native, dos, windows), for the reason given
  build NAME           run another build instead of briskel itself: explain for
                       briskel-explain, or a test build (a runner that has no such
                       build skips the case)
  memory KIB           DOS only: the program is loaded into a block of about this
                       many KiB of conventional memory (below-need: at least a KiB
                       less than the build's link map says it needs), its standard error sent to
                       its standard output (so stdout holds both)

A VALUE is one or more double-quoted strings, joined; each may be followed by
`* N` to repeat it. Escapes: \\r \\n \\t \\\\ \\" \\xHH. Input files not named by
`expect` must be byte-identical after the run, and no other file may appear.
"""

import os
import re
import subprocess
import sys
import tempfile
import time

BANNER = b"\r\n MORVAX`S BRISKEL WORKING...\r\n"
REFUSAL = b"STOP PLAYING AROUND WITH THINGS YOU DON`T UNDERSTAND, LAMER!\r\n"
# What --version prints after the version line.
NOTICE = (b"Copyright (C) 2026 the briskel developers\r\n"
          b"MIT License: free to use, change and pass on; NO WARRANTY.\r\n")
PLATFORMS = ("native", "dos", "windows")
# How briskel-explain's lines end where the runner runs: as the system's text
# lines (a runner on POSIX sets b"\n"). briskel's own lines end in CR LF always.
TEXT_LINE_END = b"\r\n"


class CaseError(Exception):
    pass


class Case:
    def __init__(self, name, source):
        self.name = name
        self.source = source
        self.files = {}        # name -> bytes, in order
        self.dirs = []
        self.console = None
        self.args = None
        self.argv = None
        self.stdout = None
        self.shows = []        # console lines that must appear, when stdout is not given
        self.stderr = None     # a prefix, or None for "nothing"
        self.expect = {}
        self.absent = []
        self.exit = None
        self.skip = {}         # platform -> reason
        self.build = "briskel"
        self.memory = None     # KiB, DOS only

    def check(self):
        if self.args is None and self.argv is None:
            raise CaseError(f"{self.source}: case {self.name} has no args")
        if self.exit is None or (self.stdout is None and not self.shows):
            raise CaseError(f"{self.source}: case {self.name} needs stdout (or shows) and exit")
        if self.argv is not None and self.args is None:
            self.skip.setdefault("dos", "a DOS program gets a command tail, not argv elements")
        if self.memory is not None:
            for platform in ("native", "windows"):
                self.skip.setdefault(platform, "only DOS runs a program in a set amount of memory")

    def words(self):
        """The argv elements of a hosted run: argv as given, or args split at blanks."""
        return self.argv if self.argv is not None else [a for a in self.args.split(b" ") if a]

    def skipped_on(self, platform, builds=("briskel",)):
        if platform in self.skip:
            return self.skip[platform]
        if self.build not in builds:
            return f"no {self.build} build on {platform}"
        return None


_TOKEN = re.compile(rb'\s*(?:"((?:[^"\\]|\\.)*)"(?:\s*\*\s*(\d+))?|(\S+))')


def _unescape(raw, where):
    out = bytearray()
    i = 0
    while i < len(raw):
        c = raw[i]
        if c != 0x5C:
            out.append(c)
            i += 1
            continue
        e = raw[i + 1:i + 2]
        simple = {b"r": 13, b"n": 10, b"t": 9, b"\\": 0x5C, b'"': 0x22, b"0": 0}
        if e in simple:
            out.append(simple[e])
            i += 2
        elif e == b"x" and re.fullmatch(rb"[0-9A-Fa-f]{2}", raw[i + 2:i + 4] or b""):
            out.append(int(raw[i + 2:i + 4], 16))
            i += 4
        else:
            raise CaseError(f"{where}: bad escape \\{e.decode('latin-1')}")
    return bytes(out)


def _tokens(text, where):
    """Splits a line into strings (bytes, quoted) and words (str, bare)."""
    result = []
    pos = 0
    text = text.rstrip()
    while pos < len(text):
        m = _TOKEN.match(text, pos)
        if not m or m.end() == pos:
            raise CaseError(f"{where}: cannot read {text[pos:]!r}")
        pos = m.end()
        if m.group(3) is not None:
            result.append(m.group(3).decode("latin-1"))
        else:
            result.append(_unescape(m.group(1), where) * int(m.group(2) or 1))
    return result


# The project's version, as the build hands it to the runner (--version).
_version = None


def project_version():
    if _version is None:
        raise CaseError("a case asks for the version, and the runner was given none")
    return _version


def _value(tokens, where):
    if tokens == ["banner"]:
        return BANNER
    if tokens == ["refusal"]:
        return REFUSAL
    if tokens == ["version"]:
        return b"briskel " + project_version() + b"\r\n" + NOTICE
    if tokens == ["explain-version"]:
        return b"briskel-explain " + project_version() + b"\r\n" + NOTICE
    if not tokens or not all(isinstance(t, bytes) for t in tokens):
        raise CaseError(f"{where}: expected quoted strings")
    return b"".join(tokens)


def parse(path):
    cases = []
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    entries = []  # (line number, tokens), continuation lines joined
    for number, line in enumerate(lines, 1):
        where = f"{path}:{number}"
        if not line.strip() or line.lstrip().startswith(b"#"):
            continue
        tokens = _tokens(line, where)
        if line[:1].isspace() and tokens and isinstance(tokens[0], bytes) and entries:
            entries[-1][1].extend(tokens)
        else:
            entries.append((where, tokens, line[:1].isspace()))
    case = None
    for where, tokens, indented in entries:
        key = tokens[0]
        if not indented:
            if key != "case" or len(tokens) != 2:
                raise CaseError(f"{where}: expected 'case NAME'")
            if case:
                case.check()
            case = Case(tokens[1], where)
            cases.append(case)
            continue
        if case is None:
            raise CaseError(f"{where}: a key before the first case")
        rest = tokens[1:]
        if key == "file":
            case.files[rest[0]] = _value(rest[1:], where)
        elif key == "dir":
            case.dirs.append(rest[0])
        elif key == "console":
            case.console = rest[0]
        elif key == "expect":
            case.expect[rest[0]] = _value(rest[1:], where)
        elif key == "absent":
            case.absent.append(rest[0])
        elif key == "args":
            case.args = _value(rest, where)
        elif key == "argv":
            case.argv = [t for t in rest]
        elif key == "stdout":
            case.stdout = _value(rest, where)
        elif key == "stderr":
            case.stderr = _value(rest, where)
        elif key == "shows":
            case.shows.append(_value(rest, where))
        elif key == "exit":
            case.exit = int(rest[0])
        elif key == "build":
            case.build = rest[0]
        elif key == "memory":
            case.memory = rest[0] if rest[0] == "below-need" else int(rest[0])
        elif key == "skip":
            if rest[0] not in PLATFORMS:
                raise CaseError(f"{where}: unknown platform {rest[0]}")
            case.skip[rest[0]] = _value(rest[1:], where).decode("latin-1")
        else:
            raise CaseError(f"{where}: unknown key {key}")
    if case:
        case.check()
    return cases


def load(directory, version=None):
    """Every case of the .cases files in `directory`; `version` is the build's."""
    global _version
    _version = version.encode() if version else None
    cases = []
    for name in sorted(os.listdir(directory)):
        if name.endswith(".cases"):
            cases.extend(parse(os.path.join(directory, name)))
    names = [c.name for c in cases]
    duplicates = {n for n in names if names.count(n) > 1}
    if duplicates:
        raise CaseError(f"case names used twice: {sorted(duplicates)}")
    return cases


# A case's files stood there before the run, as a board's do: dated a minute
# back, so that an old list is older than DOS's 2-second dates can tell apart
# from a write during the run.
INPUTS_AGE_SECONDS = 60


def write_inputs(case, directory):
    for name in case.dirs:
        os.makedirs(os.path.join(directory, *name.split("/")), exist_ok=True)
    before = time.time() - INPUTS_AGE_SECONDS
    for name, data in case.files.items():
        path = os.path.join(directory, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (before, before))


def all_files(directory):
    """Every file by its path, with its bytes; an empty folder as "PATH/", None."""
    found = {}
    for root, dirs, names in os.walk(directory):
        if not dirs and not names and root != directory:
            found[os.path.relpath(root, directory).replace(os.sep, "/") + "/"] = None
        for name in names:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, directory).replace(os.sep, "/")
            with open(path, "rb") as f:
                found[rel] = f.read()
    return found


def compare(case, exit_code, stdout, stderr, files, fold_case=False):
    """Gives the list of differences between a run and its case; empty when it passed.

    `stderr` is None where the platform cannot capture it. `fold_case` compares
    file names without regard to case (DOS shows every created name in upper case).
    """
    problems = []
    if exit_code != case.exit:
        problems.append(f"exit code {exit_code}, expected {case.exit}")
    expected_stdout = case.stdout
    if case.build == "explain" and expected_stdout is not None:
        expected_stdout = expected_stdout.replace(b"\r\n", TEXT_LINE_END)
    if expected_stdout is not None and stdout != expected_stdout:
        problems.append(f"stdout {stdout!r}, expected {expected_stdout!r}")
    if case.build == "explain" and TEXT_LINE_END == b"\n" and b"\r" in stdout:
        problems.append("explain's lines end in CR LF, not as this system's do")
    console_lines = stdout.replace(b"\r\n", b"\n").split(b"\n")
    for line in case.shows:
        if line not in console_lines:
            problems.append(f"no console line {line!r} in {stdout[-600:]!r}")
    if stderr is not None:
        if case.stderr is None:
            if stderr:
                problems.append(f"stderr {stderr!r}, expected nothing")
        else:
            lines = stderr.splitlines(keepends=True)
            if len(lines) != 1 or not stderr.endswith(b"\n") or not stderr.startswith(case.stderr):
                problems.append(f"stderr {stderr!r}, expected one line starting {case.stderr!r}")

    def key(name):
        return name.upper() if fold_case else name

    found = {key(n): d for n, d in files.items()}
    wanted = {key(n): d for n, d in case.files.items()}
    wanted.update({key(n): d for n, d in case.expect.items()})
    for name in case.absent:
        if key(name) in found:
            problems.append(f"{name} exists, expected absent")
    for name, data in wanted.items():
        if name not in found:
            problems.append(f"{name} missing")
        elif found[name] != data:
            problems.append(f"{name} holds {found[name][:300]!r}, expected {data[:300]!r}")
    given_dirs = {key(d.rstrip("/") + "/") for d in case.dirs}
    for name in sorted(set(found) - set(wanted) - given_dirs):
        problems.append(f"unexpected {'folder' if name.endswith('/') else 'file'} {name}")
    return problems


def run_and_compare(case, command, env=None, timeout=60):
    """Runs `command` in a fresh folder holding the case's inputs; gives the
    differences from what the case expects."""
    with tempfile.TemporaryDirectory(prefix="briskel-case-") as work:
        write_inputs(case, work)
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            console = out
            if case.console is not None:
                console = open(os.path.join(work, *case.console.split("/")), "ab")
            try:
                code = subprocess.run(command, cwd=work, stdin=subprocess.DEVNULL, stdout=console,
                                      stderr=err, env=env, timeout=timeout).returncode
            finally:
                if console is not out:
                    console.close()
            out.seek(0)
            err.seek(0)
            stdout, stderr = out.read(), err.read()
        if code < 0:
            code = f"signal {-code}"
        return compare(case, code, stdout, stderr, all_files(work))


def main_for(platform, run_case):
    """The command line of a hosted runner: --binary, --cases and --version. `run_case(binary,
    case)` gives the list of differences, or a string: the reason it cannot run."""
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--explain", help="briskel-explain of the same build")
    parser.add_argument("--cases", required=True)
    parser.add_argument("--version", required=True, help="the version the build gives the project")
    options = parser.parse_args()
    binaries = {"briskel": os.path.abspath(options.binary)}
    if options.explain:
        binaries["explain"] = os.path.abspath(options.explain)
    results, skipped = [], []
    for case in load(options.cases, options.version):
        outcome = case.skipped_on(platform, tuple(binaries)) or run_case(binaries[case.build], case)
        if isinstance(outcome, str):
            skipped.append((case, outcome))
        else:
            results.append((case, outcome))
    return report(platform, results, skipped)


def report(platform, results, skipped):
    """Prints the outcome; gives the process exit code."""
    failed = [(c, p) for c, p in results if p]
    for case, problems in failed:
        print(f"FAIL {case.name} ({case.source})")
        for p in problems:
            print(f"    {p}")
    for case, reason in skipped:
        print(f"skip {case.name}: {reason}")
    passed = len(results) - len(failed)
    print(f"{platform}: {passed} passed, {len(failed)} failed, {len(skipped)} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    for c in load(sys.argv[1]):
        print(c.name)
