"""What the reliability tests share: running briskel in a scratch folder and
reading back what it left."""

import os
import shlex
import subprocess
import tempfile

BANNER = b"\r\n MORVAX`S BRISKEL WORKING...\r\n"
ARGS = ["L.LST", "./", "C.TXT", "O", "7", "100", "S.TXT"]
OUTPUT = "O7.DAT"


# Another processor's build runs under qemu-user (BRISKEL_EMULATOR, such as
# "qemu-aarch64 -L /usr/aarch64-linux-gnu").
EMULATOR = shlex.split(os.environ.get("BRISKEL_EMULATOR", ""))


def launch(binary, env):
    """The command that runs `binary`, and the environment for it: under an
    emulator the injector is preloaded into the program, not into qemu."""
    if not EMULATOR:
        return [binary], env
    env = dict(env if env is not None else os.environ)
    preload = env.pop("LD_PRELOAD", None)
    return EMULATOR + (["-E", f"LD_PRELOAD={preload}"] if preload else []) + [binary], env


def sanitizer_env(extra=None):
    env = dict(os.environ)
    # The injector comes first in LD_PRELOAD; ASan only has to tolerate that.
    env["ASAN_OPTIONS"] = "verify_asan_link_order=0:detect_leaks=0"
    env.update(extra or {})
    return env


def write_files(work, files):
    for name, data in files.items():
        path = os.path.join(work, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def read_files(work):
    found = {}
    for name in os.listdir(work):
        path = os.path.join(work, name)
        if os.path.isfile(path) and not os.path.islink(path):
            with open(path, "rb") as f:
                found[name] = f.read()
        else:
            found[name] = None
    return found


def changed_inputs(files, found):
    """The names of the input files whose bytes are no longer as written."""
    return [name for name, data in files.items() if found.get(name) != data]


class Run:
    def __init__(self, code, stdout, stderr, files):
        self.code, self.stdout, self.stderr, self.files = code, stdout, stderr, files


def run(binary, files, args=ARGS, env=None, console="file", timeout=120, work=None):
    """Runs briskel on a fresh copy of `files`; console is "file" or "pipe"."""
    with tempfile.TemporaryDirectory(prefix="briskel-rel-") as scratch:
        work = work or scratch
        write_files(work, files)
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            stdout = subprocess.PIPE if console == "pipe" else out
            command, env = launch(binary, env)
            p = subprocess.run(command + args, cwd=work, stdin=subprocess.DEVNULL, stdout=stdout,
                               stderr=err, env=env, timeout=timeout)
            out.seek(0)
            err.seek(0)
            console_bytes = p.stdout if console == "pipe" else out.read()
            return Run(p.returncode, console_bytes, err.read(), read_files(work))


def report(name, failures, passed, extra=""):
    for f in failures[:40]:
        print(f"FAIL {f}")
    if len(failures) > 40:
        print(f"... and {len(failures) - 40} more")
    if extra:
        print(extra)
    print(f"{name}: {passed} passed, {len(failures)} failed")
    return 1 if failures else 0
