#!/usr/bin/env python3
"""Two DOS nodes on one board folder, as boards run them today: two DOSBox
processes that mount the same host folder, each running BRISKEL.COM a few
hundred times, while readers on the host read the list again and again.

- Same key on both nodes, then a key each: every read is a whole list (or,
  in the moment between DOS's delete and its rename, no list), never a
  partial or mixed one; every run ends with exit code 0. With one key every
  login finds its list equal and leaves it alone: no read finds no list.
- A DOSBox killed in the middle of its runs: the next boot's runs all end 0,
  and nothing but its own leftover stays beside the list.
- A node whose DOS clock is an hour ahead of the file times (a DOSBox left
  running across a daylight-time change), or behind, beside one that is not:
  no run of either ends without its list. Leftover folders are aged by the
  file system's clock whatever the DOS clock says: 2, 30 and 59 minutes old
  or dated ahead are kept (58, for a boot's time), 61 minutes and two hours old removed.
- Names planted from the host's clock: the folder names a run would draw
  if the tick count, which DOSBox starts from the host's time of day, were
  its only seed, for every tick of the coming seconds. No run is shut out.
- Neighbours on the host: a program that writes the old list in place while
  the runs compare it (exit 0 always leaves the run's own bytes), and a FIFO
  planted at the list's name (the runs end, BRISKEL.COM and BRKEXPLN.COM; the
  FIFO is replaced by the list).
Bounded by the number of runs, not by time.
"""

import argparse
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "e2e"))
from run_dos import SKIPPED_EXIT, dosbox_conf  # noqa: E402

OUTPUT = "O7.DAT"
KEYS = ("100", "50")


def board():
    """Lists for keys 100 and 50 that differ in every line and span many 4 KiB blocks."""
    lines = b"".join(b"%-4d%-31s 1\r\n" % (50 if i % 2 else 100, b"Conference %d" % i)
                     for i in range(255))
    return {"L.LST": b"A,100,x\r\nB,50,x\r\n", "C.TXT": lines * 2, "S.TXT": b"1" * 255 + b"\r\n"}


def node_batch(keys, runs, errors, clock=None):
    """Runs briskel `runs` times with the keys in turn; every run that does not
    end 0 adds a line to `errors`. `clock` "+" or "-" first moves the node's
    DOS clock an hour ahead or behind."""
    lines = [b"@ECHO OFF"]
    if clock:
        lines.append(b"SHIFTCLK.COM " + clock.encode())
    for n in range(runs):
        key = keys[n % len(keys)]
        lines.append(b"BRISKEL.COM L.LST .\\ C.TXT O 7 %s S.TXT > NUL" % key.encode())
        # Appending opens the file even when the IF is false, and writes nothing.
        lines.append(b"IF ERRORLEVEL 1 ECHO %d>> %s" % (n, errors.encode()))
    lines.append(b"ECHO DONE> %s.END" % errors[:-4].encode())
    return b"\r\n".join(lines) + b"\r\n"


def assemble_shift_clock(folder):
    """SHIFTCLK.COM (shift_clock.S), which moves the DOS clock an hour."""
    obj = os.path.join(folder, "shift.o")
    subprocess.run(["as", "--32", "-o", obj, os.path.join(here, "shift_clock.S")], check=True)
    subprocess.run(["ld", "-m", "elf_i386", "-Ttext=0x100", "--oformat=binary", "-e", "_start",
                    "-o", os.path.join(folder, "SHIFTCLK.COM"), obj], check=True)
    os.remove(obj)


def start_node(dosbox, board_dir, home, name, batch):
    """One DOSBox process with the board folder as C:, running `batch`."""
    os.makedirs(home, exist_ok=True)
    with open(os.path.join(board_dir, name + ".BAT"), "wb") as f:
        f.write(batch)
    conf = dosbox_conf(board_dir).replace("call \\RUN.BAT", f"call \\{name}.BAT")
    with open(os.path.join(home, "NODE.CONF"), "w") as f:
        f.write(conf)
    env = dict(os.environ, HOME=home, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    env.pop("DISPLAY", None)
    return subprocess.Popen(["timeout", "-k", "5", "900", dosbox, "-conf",
                             os.path.join(home, "NODE.CONF")], stdout=subprocess.DEVNULL,
                            stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env,
                            start_new_session=True)


def reader(path, lists, stop, counts):
    """Reads the list as a host does, in 4 KiB blocks, until told to stop."""
    while not stop.is_set():
        try:
            with open(path, "rb") as f:
                data = b"".join(iter(lambda: f.read(4096), b""))
        except FileNotFoundError:
            counts["none"] += 1
            continue
        counts["whole" if data in lists else "partial or mixed"] += 1


def lines_of(path):
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return [line for line in f.read().split(b"\r\n") if line.strip()]


def expected_lists(native):
    lists = {}
    for key in KEYS:
        with tempfile.TemporaryDirectory(prefix="briskel-nodes-") as work:
            for name, data in board().items():
                with open(os.path.join(work, name), "wb") as f:
                    f.write(data)
            subprocess.run([native, "L.LST", "./", "C.TXT", "O", "7", key, "S.TXT"], cwd=work,
                           stdout=subprocess.DEVNULL, check=True)
            with open(os.path.join(work, OUTPUT), "rb") as f:
                lists[key] = f.read()
    return lists


def make_board(root, image):
    """The board folder that the nodes mount: the inputs and BRISKEL.COM."""
    board_dir = os.path.join(root, "BOARD")
    os.makedirs(board_dir)
    for name, data in board().items():
        with open(os.path.join(board_dir, name), "wb") as f:
            f.write(data)
    shutil.copy(image, os.path.join(board_dir, "BRISKEL.COM"))
    return board_dir


def two_nodes(options, lists, keys, failures, clock=None):
    """Two nodes, the second with its DOS clock moved by `clock` ("+", "-")."""
    with tempfile.TemporaryDirectory(prefix="briskel-nodes-") as root:
        board_dir = make_board(root, options.image)
        # The list of the first key stands there before: nodes of one key then
        # only ever find it equal and leave it alone.
        with open(os.path.join(board_dir, OUTPUT), "wb") as f:
            f.write(lists[keys[0]])
        a_minute_ago = time.time() - 60
        os.utime(os.path.join(board_dir, OUTPUT), (a_minute_ago, a_minute_ago))
        stop = threading.Event()
        counts = {"whole": 0, "none": 0, "partial or mixed": 0}
        readers = [threading.Thread(target=reader, args=(os.path.join(board_dir, OUTPUT),
                                                         [lists[k] for k in keys], stop, counts))
                   for _ in range(3)]
        for r in readers:
            r.start()
        assemble_shift_clock(board_dir)
        nodes = [start_node(options.dosbox, board_dir, os.path.join(root, f"HOME{n}"), f"NODE{n}",
                            node_batch([key], options.runs, f"NODE{n}.ERR", clock if n else None))
                 for n, key in enumerate(keys)]
        for node in nodes:
            node.wait()
        stop.set()
        for r in readers:
            r.join()
        what = f"two DOSBox nodes, key{'s' if len(set(keys)) > 1 else ''} {' and '.join(keys)}"
        if clock:
            what += f", the second's clock an hour {'ahead' if clock == '+' else 'behind'}"
        print(f"{what}: {counts['whole']} whole reads, {counts['none']} without a list, "
              f"{counts['partial or mixed']} partial or mixed")
        problems = []
        for n in range(len(keys)):
            if lines_of(os.path.join(board_dir, f"NODE{n}.END")) is None:
                problems.append(f"node {n} did not finish its runs")
            failed = lines_of(os.path.join(board_dir, f"NODE{n}.ERR")) or []
            if failed:
                problems.append(f"node {n}: {len(failed)} of {options.runs} runs did not end 0")
        if counts["partial or mixed"] or not counts["whole"]:
            problems.append(f"{counts['partial or mixed']} partial or mixed reads")
        if len(set(keys)) == 1 and counts["none"]:
            problems.append(f"{counts['none']} reads found no list, though every login was equal")
        left = sorted(n for n in os.listdir(board_dir) if n.startswith("~"))
        if left:
            problems.append(f"left beside the list: {left}")
        failures.extend(f"{what}: {p}" for p in problems)
        return not problems


def killed_node(options, lists, failures):
    """A DOSBox killed while it runs, then a boot that runs on: every run ends 0."""
    with tempfile.TemporaryDirectory(prefix="briskel-nodes-") as root:
        board_dir = make_board(root, options.image)
        node = start_node(options.dosbox, board_dir, os.path.join(root, "HOME0"), "NODE0",
                          node_batch(KEYS, 100000, "NODE0.ERR"))
        # Killed once it has run a while, at a moment its own folder is seen:
        # while it writes a list.
        out = os.path.join(board_dir, OUTPUT)
        replaced = 0
        last = None
        while node.poll() is None:
            if replaced >= 50 and any(n.startswith("~") for n in os.listdir(board_dir)):
                break
            try:
                now = os.stat(out).st_ino
            except FileNotFoundError:
                continue
            if now != last:
                replaced, last = replaced + 1, now
        os.killpg(node.pid, signal.SIGKILL)
        node.wait()
        left_by_kill = sorted(n for n in os.listdir(board_dir) if n.startswith("~"))
        node = start_node(options.dosbox, board_dir, os.path.join(root, "HOME1"), "NODE1",
                          node_batch(["100"], options.runs, "NODE1.ERR"))
        node.wait()
        problems = []
        failed = lines_of(os.path.join(board_dir, "NODE1.ERR")) or []
        if lines_of(os.path.join(board_dir, "NODE1.END")) is None or failed:
            problems.append(f"the next boot: {len(failed)} of {options.runs} runs did not end 0")
        with open(out, "rb") as f:
            if f.read() != lists["100"]:
                problems.append("the list is not whole")
        left = sorted(n for n in os.listdir(board_dir) if n.startswith("~"))
        if left != left_by_kill:
            problems.append(f"left beside the list: {left}, the killed node left {left_by_kill}")
        # An hour later (its times set back), a run removes what the kill left.
        two_hours_ago = time.time() - 7200
        for name in left_by_kill:
            for inside in os.listdir(os.path.join(board_dir, name)):
                os.utime(os.path.join(board_dir, name, inside), (two_hours_ago, two_hours_ago))
            os.utime(os.path.join(board_dir, name), (two_hours_ago, two_hours_ago))
        node = start_node(options.dosbox, board_dir, os.path.join(root, "HOME2"), "NODE2",
                          node_batch(["50"], 1, "NODE2.ERR"))
        node.wait()
        if lines_of(os.path.join(board_dir, "NODE2.END")) is None or \
                lines_of(os.path.join(board_dir, "NODE2.ERR")):
            problems.append("the run an hour later did not end 0")
        gone_later = sorted(n for n in os.listdir(board_dir) if n.startswith("~"))
        if gone_later:
            problems.append(f"an hour later, still beside the list: {gone_later}")
        print(f"a DOSBox killed after {replaced} replacements left {left_by_kill or 'nothing'}; "
              f"the next boot: {options.runs - len(failed)} of {options.runs} runs ended 0; "
              f"an hour later {'nothing' if not gone_later else gone_later} is left")
        failures.extend(f"a killed DOSBox: {p}" for p in problems)
        return not problems


# Leftover folders and how many minutes before the run their L was written
# (negative: dated ahead), and whether a run must remove them. 58, not 59:
# a boot on a loaded machine may take most of a minute.
AGED_LEFTOVERS = {"~KEEPTWO": (2, False), "~KEEPTHI": (30, False), "~KEEPFIF": (58, False),
                  "~KEEPAHE": (-120, False), "~GONESIX": (61, True), "~GONETWO": (120, True)}


def leftover_ages(options, lists, clock, failures):
    """Leftover folders of every age, and a node whose DOS clock is an hour off:
    the ages are the file system's, so the same ones go either way."""
    with tempfile.TemporaryDirectory(prefix="briskel-nodes-") as root:
        board_dir = make_board(root, options.image)
        assemble_shift_clock(board_dir)
        now = time.time()
        for name, (minutes, _) in AGED_LEFTOVERS.items():
            os.mkdir(os.path.join(board_dir, name))
            with open(os.path.join(board_dir, name, "L"), "wb") as f:
                f.write(b"a killed run's list\r\n")
            then = now - minutes * 60
            os.utime(os.path.join(board_dir, name, "L"), (then, then))
            os.utime(os.path.join(board_dir, name), (then, then))
        node = start_node(options.dosbox, board_dir, os.path.join(root, "HOME0"), "NODE0",
                          node_batch(["100"], 1, "NODE0.ERR", clock))
        node.wait()
        what = f"leftovers beside a node an hour {'ahead' if clock == '+' else 'behind'}"
        problems = []
        if lines_of(os.path.join(board_dir, "NODE0.END")) is None or \
                lines_of(os.path.join(board_dir, "NODE0.ERR")):
            problems.append("the run did not end 0")
        with open(os.path.join(board_dir, OUTPUT), "rb") as f:
            if f.read() != lists["100"]:
                problems.append("the list is not the run's")
        left = {n for n in os.listdir(board_dir) if n.startswith("~")}
        for name, (minutes, goes) in AGED_LEFTOVERS.items():
            if (name in left) == goes:
                problems.append(f"{name}, {minutes} minutes old: "
                                f"{'kept' if goes else 'removed'}")
        print(f"{what}: left {sorted(left)}")
        failures.extend(f"{what}: {p}" for p in problems)
        return not problems


def names_of_a_tick(ticks):
    """The 64 folder names a run would draw if the BIOS tick count at its
    create were its only seed, as a neighbour can compute them."""
    state = (ticks * 2654435761) & 0xFFFFFFFF | 1
    names = []
    for _ in range(64):
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        letters, name = state, "~"
        for _ in range(7):
            name += chr(65 + letters % 26)
            letters //= 26
        names.append(name)
    return names


def planted_from_the_clock(options, lists, failures, runs=4, seconds=20):
    """DOSBox starts its tick count from the host's time of day: a neighbour
    plants, as folders, the names of every tick of the coming `seconds`. No
    run is shut out."""
    with tempfile.TemporaryDirectory(prefix="briskel-nodes-") as root:
        board_dir = make_board(root, options.image)
        now = time.localtime()
        first = int(((now.tm_hour * 60 + now.tm_min) * 60 + now.tm_sec - 1) * 18.2065)
        planted = set()
        for ticks in range(first, first + int(seconds * 18.2065) + 1):
            planted.update(names_of_a_tick(ticks))
        for name in planted:
            os.mkdir(os.path.join(board_dir, name))
        node = start_node(options.dosbox, board_dir, os.path.join(root, "HOME0"), "NODE0",
                          node_batch(["100", "50"], runs, "NODE0.ERR"))
        node.wait()
        problems = []
        failed = lines_of(os.path.join(board_dir, "NODE0.ERR")) or []
        if lines_of(os.path.join(board_dir, "NODE0.END")) is None or failed:
            problems.append(f"{len(failed)} of {runs} runs did not end 0")
        left = {n for n in os.listdir(board_dir) if n.startswith("~")}
        if left != planted:
            problems.append(f"beside the planted names: {sorted(left ^ planted)[:5]}")
        print(f"{len(planted)} names planted from the host's clock: "
              f"{runs - len(failed)} of {runs} runs ended 0")
        failures.extend(f"names planted from the clock: {p}" for p in problems)
        return not problems


FLIPPER = r"""
import os, sys
fds = [os.open(p, os.O_RDWR) for p in sys.argv[2:]]
originals = [os.pread(fd, 1, 0) for fd in fds]
os.write(1, b"ready\n")
flips = 0
while not os.path.exists(sys.argv[1]):
    for fd, original in zip(fds, originals):
        os.pwrite(fd, b"#" if flips % 2 == 0 else original, 0)
    flips += 1
print(flips)
"""


def neighbours(options, lists, failures):
    """Trial folders T1.. on one board: in each, the old list is the run's bytes
    and one line more, so that every byte compares equal and the list still
    differs at its end, while a host process writes its first byte in place
    again and again; in TE1.., the old list is the run's very bytes, written
    in place the same way within DOS's 2-second dates; in F, a FIFO stands at
    the list's name."""
    trials = options.in_place
    with tempfile.TemporaryDirectory(prefix="briskel-nodes-") as root:
        board_dir = make_board(root, options.image)
        shutil.copy(os.path.join(os.path.dirname(options.image), "BRKEXPLN.COM"), board_dir)
        old = lists["100"] + b"ONE MORE LINE\r\n"
        batch = [b"@ECHO OFF"]
        equal = [f"E{n}" for n in range(1, trials + 1)]
        for n in list(range(1, trials + 1)) + equal + ["F", "R"]:
            folder = os.path.join(board_dir, f"T{n}")
            os.makedirs(folder)
            for name, data in board().items():
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(data)
            if n == "F":
                os.mkfifo(os.path.join(folder, OUTPUT))
            elif n == "R":
                # A list that DOS cannot delete (as SHARE or a file server's
                # lock refuses it): immutable on the host.
                with open(os.path.join(folder, OUTPUT), "wb") as f:
                    f.write(b"the list before\r\n")
                immutable = subprocess.run(["chattr", "+i", os.path.join(folder, OUTPUT)],
                                           capture_output=True).returncode == 0
            else:
                with open(os.path.join(folder, OUTPUT), "wb") as f:
                    f.write(lists["100"] if n in equal else old)
            batch += [b"CD T%s" % str(n).encode()]
            if n == "F":
                batch += [b"..\\BRKEXPLN.COM L.LST .\\ C.TXT O 7 100 S.TXT > EXPLAIN.TXT"]
            batch += [b"..\\BRISKEL.COM L.LST .\\ C.TXT O 7 100 S.TXT > NUL",
                      b"SET R=0", b"IF ERRORLEVEL 1 SET R=1", b"IF ERRORLEVEL 2 SET R=2",
                      b"ECHO %R%> CODE.TXT", b"CD .."]
        # Planted in T1 by a hostile user: every short name of the old folder form,
        # files and folders, and young names of the form itself.
        planted_dir = os.path.join(board_dir, "T1")
        planted = []
        for n in range(26 * 26):
            name = "~" + chr(65 + n // 26) + chr(65 + n % 26)
            if n % 2:
                os.mkdir(os.path.join(planted_dir, name))
            else:
                open(os.path.join(planted_dir, name), "wb").close()
            planted.append(name)
        for n in range(40):
            name = "~" + "".join(chr(65 + (n * 104729 + 7919) // 26 ** i % 26) for i in range(7))
            os.mkdir(os.path.join(planted_dir, name))
            open(os.path.join(planted_dir, name, "L"), "wb").close()
            planted.append(name)
        batch.append(b"ECHO DONE> NODE0.END")
        equal_before = {n: os.stat(os.path.join(board_dir, f"T{n}", OUTPUT)).st_ino for n in equal}
        stop = os.path.join(board_dir, "STOP")
        flipper = subprocess.Popen(
            [sys.executable, "-c", FLIPPER, stop] +
            [os.path.join(board_dir, f"T{n}", OUTPUT) for n in list(range(1, trials + 1)) + equal],
            stdout=subprocess.PIPE)
        flipper.stdout.readline()
        node = start_node(options.dosbox, board_dir, os.path.join(root, "HOME0"), "NODE0",
                          b"\r\n".join(batch) + b"\r\n")
        node.wait()
        open(stop, "wb").close()
        flips = int(flipper.communicate(timeout=60)[0] or 0)
        problems = []
        if lines_of(os.path.join(board_dir, "NODE0.END")) is None:
            problems.append("the node did not finish its runs")
        codes, foreign = {}, 0
        for n in list(range(1, trials + 1)) + equal:
            code = (lines_of(os.path.join(board_dir, f"T{n}", "CODE.TXT")) or [b"none"])[0]
            codes[code] = codes.get(code, 0) + 1
            with open(os.path.join(board_dir, f"T{n}", OUTPUT), "rb") as f:
                left = f.read()
            if code == b"0" and left != lists["100"]:
                foreign += 1
        if foreign or set(codes) != {b"0"}:
            problems.append(f"written in place: exit codes {codes}, {foreign} lists ended 0 that "
                            "are not the run's")
        # An equal list that was being written during the run is never left
        # standing as the run's: DOS's dates cannot prove it unchanged.
        left_standing = [n for n in equal
                         if os.stat(os.path.join(board_dir, f"T{n}", OUTPUT)).st_ino == equal_before[n]]
        if left_standing:
            problems.append(f"{len(left_standing)} of {trials} equal lists written in place "
                            "during the run were left standing")
        left = sorted(n for n in os.listdir(planted_dir) if n.startswith("~"))
        if left != sorted(planted):
            problems.append(f"beside the planted names: {sorted(set(left) ^ set(planted))}")
        fifo = os.path.join(board_dir, "TF", OUTPUT)
        fifo_code = (lines_of(os.path.join(board_dir, "TF", "CODE.TXT")) or [b"none"])[0]
        with open(fifo, "rb") as f:
            fifo_list = f.read() if not stat.S_ISFIFO(os.stat(fifo).st_mode) else None
        if fifo_code != b"0" or fifo_list != lists["100"]:
            problems.append(f"a FIFO at the list's name: exit {fifo_code!r}, the list "
                            f"{'still a FIFO' if fifo_list is None else len(fifo_list)}")
        undeletable = os.path.join(board_dir, "TR", OUTPUT)
        if immutable:
            subprocess.run(["chattr", "-i", undeletable], check=True)
            code = (lines_of(os.path.join(board_dir, "TR", "CODE.TXT")) or [b"none"])[0]
            left = sorted(n for n in os.listdir(os.path.join(board_dir, "TR")) if n.startswith("~"))
            with open(undeletable, "rb") as f:
                kept = f.read() == b"the list before\r\n"
            if code != b"1" or left or not kept:
                problems.append(f"a list DOS cannot delete: exit {code!r}, left {left}, the old "
                                f"list {'kept' if kept else 'changed'}")
            print(f"a list DOS cannot delete: exit {code.decode()}, {len(left)} folders left")
        else:
            print("a list DOS cannot delete: not tried, chattr +i is refused here")
        said = lines_of(os.path.join(board_dir, "TF", "EXPLAIN.TXT")) or []
        if not any(line.startswith(b"The list ") and line.endswith(b" written") for line in said):
            problems.append(f"BRKEXPLN.COM beside a FIFO said {said[-3:]}")
        print(f"the old list written in place during {2 * trials} DOS runs, {trials} of them "
              f"equal, {len(left_standing)} of those left ({flips} writes): exit "
              f"codes {codes}, {foreign} lists not the run's; a FIFO at the list's name: exit "
              f"{fifo_code.decode()}")
        failures.extend(f"neighbours: {p}" for p in problems)
        return not problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--image", required=True, help="BRISKEL.COM")
    parser.add_argument("--native", required=True, help="the native briskel, for the whole lists")
    parser.add_argument("--dosbox", default=shutil.which("dosbox"))
    parser.add_argument("--runs", type=int, default=300, help="runs of each node")
    parser.add_argument("--in-place", type=int, default=20,
                        help="runs beside a host program that writes the old list in place")
    options = parser.parse_args()
    if not options.dosbox:
        print("dos nodes: SKIPPED, dosbox is not installed (apt-get install dosbox)")
        return SKIPPED_EXIT
    options.image = os.path.abspath(options.image)
    lists = expected_lists(os.path.abspath(options.native))
    failures = []
    passed = two_nodes(options, lists, ("100", "100"), failures)
    passed += two_nodes(options, lists, KEYS, failures)
    passed += two_nodes(options, lists, KEYS, failures, clock="+")
    passed += two_nodes(options, lists, KEYS, failures, clock="-")
    passed += leftover_ages(options, lists, "+", failures)
    passed += leftover_ages(options, lists, "-", failures)
    passed += planted_from_the_clock(options, lists, failures)
    passed += killed_node(options, lists, failures)
    passed += neighbours(options, lists, failures)
    for f in failures:
        print(f"FAIL {f}")
    print(f"dos nodes: {passed} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
