"""Running cases as POSIX processes, each in a fresh directory with its own
screen image."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from .case_files import make_files
from .model import Case, Result
from .screen_tool import Pcscreen, ScreenToolError
from .target import Target

TIMEOUT = 10
# A case that sets one of these is about the locale and keeps its own.
LOCALE_VARIABLES = (b"LANG", b"LC_ALL", b"LC_CTYPE")

# An environment that no mapping can hold -- a name twice, an entry without
# '=' -- is handed over by a small launcher that calls execve() itself.
# Its arguments: the program, the count of arguments, the arguments, then
# the environment's entries.
_LAUNCHER = """
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
def vector(items):
    return (ctypes.c_char_p * (len(items) + 1))(*items, None)
words = [os.fsencode(a) for a in sys.argv[1:]]
count = int(words[1])
libc.execve(words[0], vector(words[2:2 + count]), vector(words[2 + count:]))
sys.stderr.write("cannot start %s: %s\\n" % (sys.argv[1], os.strerror(ctypes.get_errno())))
sys.exit(127)
"""


class PosixTarget(Target):
    name = "posix"

    def __init__(self, bin_dir: Path, screen: Pcscreen, jobs: int = 1, keep: bool = False,
                 timeout: float = TIMEOUT, locale: str | None = None):
        self.bin_dir = bin_dir
        self.screen = screen
        self.jobs = max(1, jobs)
        self.keep = keep
        self.timeout = timeout
        self.locale = locale

    def run_cases(self, cases: list[Case]) -> list[Result]:
        if self.jobs == 1 or len(cases) < 2:
            return [self.run_case(case) for case in cases]
        with ThreadPoolExecutor(max_workers=self.jobs) as pool:
            return list(pool.map(self.run_case, cases))

    def run_case(self, case: Case) -> Result:
        top = Path(tempfile.mkdtemp(prefix="batkit-case-"))
        result = Result()
        try:
            self._run_in(case, top, result)
        finally:
            if self.keep:
                result.workdir = str(top)
            else:
                shutil.rmtree(top, ignore_errors=True)
        return result

    def environment(self, case: Case, image: Path) -> list[bytes]:
        """Exactly the case's entries, in order, then the locale's (unless
        the case names one itself) and the screen's two."""
        entries = case.env_entries
        if self.locale is not None and not any(name in LOCALE_VARIABLES for name, _ in case.env):
            entries = entries + [b"LANG=" + os.fsencode(self.locale)]
        return entries + [b"PCSCREEN=" + os.fsencode(image),
                          b"PCSCREEN_CONSOLE=" + (b"1" if case.console else b"0")]

    def command(self, program: Path, case: Case, env: list[bytes]) -> tuple[list[bytes], dict[bytes, bytes]]:
        """The process to start and the environment to give it."""
        argv = [os.fsencode(program), *case.args]
        names = [entry.partition(b"=")[0] for entry in env]
        if all(b"=" in entry for entry in env) and len(set(names)) == len(names):
            return argv, dict(entry.partition(b"=")[::2] for entry in env)
        launcher = [os.fsencode(sys.executable), b"-I", b"-S", b"-c", _LAUNCHER.encode(),
                    argv[0], str(len(argv)).encode(), *argv, *env]
        return launcher, {}

    def _run_in(self, case: Case, top: Path, result: Result) -> None:
        # The working directory holds only the case's files; the image
        # lies beside it.
        work = top / "work"
        work.mkdir()
        image = top / "screen.img"
        try:
            self.screen.build(image, case.screen)
        except ScreenToolError as err:
            result.error = f"setting up the screen: {err}"
            return
        result.start_image = image.read_bytes()
        make_files(work, case.files)
        program = self.bin_dir / case.program
        if not (program.is_file() and os.access(program, os.X_OK)):
            result.error = f"no program {program}"
            return
        argv, env = self.command(program, case, self.environment(case, image))
        try:
            proc = subprocess.run(argv, cwd=work, env=env, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=self.timeout)
        except subprocess.TimeoutExpired as err:
            result.stdout = err.stdout or b""
            result.stderr = err.stderr or b""
            result.error = f"timed out after {self.timeout:g} s"
            return
        result.stdout = proc.stdout
        result.stderr = proc.stderr
        if proc.returncode < 0:
            try:
                signame = signal.Signals(-proc.returncode).name
            except ValueError:
                signame = str(-proc.returncode)
            result.error = f"killed by signal {signame}"
        else:
            result.exit_code = proc.returncode
        if image.exists():
            result.end_image = image.read_bytes()
