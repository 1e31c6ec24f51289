"""The DOS target of the case runner: the .COM programs run in DOSBox.

All cases go into one DOSBox start (a start costs about a second, a case
about 80 ms).  Drive C: is a fresh directory holding

    BIN\\      the programs and the helpers LOADSCR.COM and DUMPSCR.COM
    Cnnnn\\    case n's working directory: its files, nothing else
    Rnnnn\\    case n's results: IN.IMG (the starting screen), OUT.IMG (the
               screen after the run), OUT.TXT (standard output when it is
               redirected), RC.TXT (the exit code), DONE.TXT (the case ended)
    RUN.BAT   the batch file with every case

and RUN.BAT does for each case: CD to its directory, LOADSCR the starting
screen (which also resets the console), SET the case's environment, run
the program with its command line (redirected to OUT.TXT unless the case
has `console: yes`; the redirection stands before the command, where no
quote of the command line can take it in), write the exit code by
IF ERRORLEVEL tests, clear the environment again, DUMPSCR the screen.  The environment of a program is
exactly the case's entries: RUN.BAT clears DOSBox's own PATH and COMSPEC
first.

What DOS gives back differs from POSIX in two ways, both on purpose: the
standard output's CR LF pairs are compared as LF (the C library writes a
newline as CR LF on DOS), and on the console (`console: yes`) standard
output cannot be captured, so it counts as empty, as it does on POSIX.
A program that makes no progress for a while is taken as hung: DOSBox is
stopped, the case fails, and the cases after it run in a new start.
"""

import shutil
import tempfile
from pathlib import Path

from caselib import cp437
from caselib.case_files import make_files
from caselib.dos_limits import dos_problems
from caselib.model import Case, Result
from caselib.screen_tool import Pcscreen, ScreenToolError
from caselib.target import Target, TargetError

from .dosbox import STALL_TIMEOUT, DosboxError, find_dosbox, run_batch

HELPERS = ("LOADSCR.COM", "DUMPSCR.COM")
BATCH = "RUN.BAT"
# Variables of the exit-code tests: hundreds, tens and units.
_DIGITS = (b"BKH", b"BKT", b"BKU")


def make_target(options) -> Target:
    if find_dosbox() is None:
        raise TargetError("dosbox is not installed (apt-get install dosbox, or set BATKIT_DOSBOX)")
    dos_dir = Path(options.dos_dir)
    missing = [name for name in HELPERS if not (dos_dir / name).is_file()]
    if missing:
        raise TargetError(f"{', '.join(missing)} not in {dos_dir}: build the target `dos` first")
    return DosboxTarget(dos_dir, options.screen, keep=options.keep)


def exit_code_lines(result_file: bytes) -> list[bytes]:
    """Batch lines that write the last program's exit code (0 to 255) as
    three digits into result_file.  `IF ERRORLEVEL n` is true when the code
    is at least n, with n taken modulo 256, so no test may name a number
    above 255; the digits found so far make up the number tested next."""
    h, t, u = (b"%" + name + b"%" for name in _DIGITS)
    lines = [b"SET BKH=0", b"IF ERRORLEVEL 100 SET BKH=1", b"IF ERRORLEVEL 200 SET BKH=2", b"SET BKT=0"]
    for digit in range(1, 10):
        test = b"IF ERRORLEVEL %s%d0 SET BKT=%d" % (h, digit, digit)
        lines.append(test if digit <= 5 else b"IF NOT %s==2 %s" % (h, test))
    lines.append(b"SET BKU=0")
    for digit in range(1, 10):
        test = b"IF ERRORLEVEL %s%s%d SET BKU=%d" % (h, t, digit, digit)
        lines.append(test if digit <= 5 else b"IF NOT %s%s==25 %s" % (h, t, test))
    lines.append(b"ECHO %s%s%s>%s" % (h, t, u, result_file))
    lines += [b"SET " + name + b"=" for name in _DIGITS]
    return lines


FLAGS_AT, ANSI_FLAG = 15, 0x01


def with_ansi_flag(end_image: bytes, start_image: bytes | None) -> bytes:
    """DOSBox always has ANSI.SYS, so DUMPSCR cannot tell: whether the PC
    has it is the case's setting, the same at the end as at the start."""
    if start_image is None or len(end_image) <= FLAGS_AT:
        return end_image
    flags = (end_image[FLAGS_AT] & ~ANSI_FLAG) | (start_image[FLAGS_AT] & ANSI_FLAG)
    return end_image[:FLAGS_AT] + bytes([flags]) + end_image[FLAGS_AT + 1:]


def batch_escape(text: bytes) -> bytes:
    """A command line as the shell must read it: % doubled."""
    return text.replace(b"%", b"%%")


def set_value_escape(text: bytes) -> bytes:
    """A SET value: the shell halves the %s twice on the way."""
    return text.replace(b"%", b"%%%%")


def batch_problems(case: Case) -> list[str]:
    """What keeps the case out of a batch file, beyond what the case format
    already refuses for a case of every target."""
    problems = [message for _, message in dos_problems(case)]
    for name, value in case.env:
        if value is None:
            continue
        if any(ch in value for ch in b"<>|\r\n\0") or any(ch in name for ch in b"<>|= \r\n\0%"):
            problems.append(f"the environment entry {cp437.show(name)} cannot be SET in a batch file")
        elif value.endswith((b" ", b"\t")):
            problems.append(f"the shell drops the blanks at the end of a SET line ({cp437.show(name)})")
    try:
        tail = cp437.encode(case.command_line)
    except ValueError as err:
        return problems + [str(err)]
    if any(ch in tail for ch in b"\r\n\0"):
        problems.append("the command line holds a line break or NUL")
    return problems


class DosboxTarget(Target):
    name = "dos"

    def __init__(self, dos_dir: Path, screen: Pcscreen, keep: bool = False,
                 stall_timeout: float = STALL_TIMEOUT):
        self.dos_dir = dos_dir
        self.screen = screen
        self.keep = keep
        self.stall_timeout = stall_timeout

    def run_cases(self, cases: list[Case]) -> list[Result]:
        results = [Result() for _ in cases]
        start = 0
        while start < len(cases):
            start += self._run_start(cases[start:], results[start:])
        return results

    def _run_start(self, cases: list[Case], results: list[Result]) -> int:
        """One DOSBox start over the cases; returns how many of them are
        settled (all, unless one hung: then up to and with that one)."""
        top = Path(tempfile.mkdtemp(prefix="batkit-dos-"))
        try:
            return self._run_in(top, cases, results)
        finally:
            if not self.keep:
                shutil.rmtree(top, ignore_errors=True)

    def _run_in(self, top: Path, cases: list[Case], results: list[Result]) -> int:
        drive = top / "c"
        (drive / "BIN").mkdir(parents=True)
        for name in HELPERS:
            shutil.copyfile(self.dos_dir / name, drive / "BIN" / name)
        batch = [b"@ECHO OFF", b"SET PATH=", b"SET COMSPEC="]
        running: list[tuple[int, Path]] = []  # (index in cases, its result dir)
        for index, (case, result) in enumerate(zip(cases, results)):
            lines = self._prepare(drive, index + 1, case, result)
            if lines:
                batch += lines
                running.append((index, drive / f"R{index + 1:04d}"))
        if not running:
            return len(cases)
        (drive / BATCH).write_bytes(b"".join(line + b"\r\n" for line in batch))

        finished = 0

        def progress() -> int:
            nonlocal finished
            while finished < len(running) and (running[finished][1] / "DONE.TXT").exists():
                finished += 1
            return finished

        try:
            ended = run_batch(drive, BATCH, progress, self.stall_timeout)
        except DosboxError as err:
            for index, _ in running:
                results[index].error = str(err)
            return len(cases)
        progress()
        for position, (index, result_dir) in enumerate(running):
            result = results[index]
            if position < finished:
                self._collect(cases[index], result, result_dir)
                continue
            if ended:
                result.error = "DOSBox ended before the case was done"
                continue
            result.error = f"no progress for {self.stall_timeout:g} s: the program hung and DOSBox was stopped"
            self._collect(cases[index], result, result_dir)
            return index + 1
        return len(cases)

    def _prepare(self, drive: Path, number: int, case: Case, result: Result) -> list[bytes]:
        """Set up one case's directories and give its batch lines; none when
        the case cannot run (its result then says why)."""
        problems = batch_problems(case)
        if problems:
            result.error = "cannot run on DOS: " + "; ".join(problems)
            return []
        program = case.program.upper() + ".COM"
        source = self.dos_dir / program
        if not source.is_file():
            result.error = f"no program {source}"
            return []
        if not (drive / "BIN" / program).exists():
            shutil.copyfile(source, drive / "BIN" / program)
        work_name, result_name = f"C{number:04d}", f"R{number:04d}"
        work, result_dir = drive / work_name, drive / result_name
        work.mkdir()
        result_dir.mkdir()
        if self.keep:
            result.workdir = str(work)
        image = result_dir / "IN.IMG"
        try:
            self.screen.build(image, case.screen)
        except ScreenToolError as err:
            result.error = f"setting up the screen: {err}"
            return []
        result.start_image = image.read_bytes()
        make_files(work, case.files)

        here = b"C:\\" + result_name.encode()
        lines = [b"CD \\" + work_name.encode(),
                 b"C:\\BIN\\LOADSCR.COM " + here + b"\\IN.IMG",
                 b"IF ERRORLEVEL 1 ECHO x>" + here + b"\\NOLOAD.TXT"]
        names = []
        for name, value in case.env:
            lines.append(b"SET " + name + b"=" + set_value_escape(value or b""))
            names.append(name.upper())
        # The redirection goes first: at the end, a quoted stretch left
        # open would take it in.
        command = b"C:\\BIN\\" + program.encode() + batch_escape(cp437.encode(case.command_line))
        if not case.console:
            command = b">" + here + b"\\OUT.TXT " + command
        lines.append(command)
        lines += exit_code_lines(here + b"\\RC.TXT")
        lines += [b"SET " + name + b"=" for name in dict.fromkeys(names)]
        lines += [b"C:\\BIN\\DUMPSCR.COM " + here + b"\\OUT.IMG",
                  b"ECHO x>" + here + b"\\DONE.TXT",
                  b"CD \\"]
        return lines

    def _collect(self, case: Case, result: Result, result_dir: Path) -> None:
        # The shell makes a redirection's file even when the IF is false:
        # only a non-empty one tells of a failure.
        failed_load = result_dir / "NOLOAD.TXT"
        if failed_load.exists() and failed_load.stat().st_size > 0:
            result.error = "LOADSCR could not put the starting screen on the real one"
        code_file = result_dir / "RC.TXT"
        if code_file.exists():
            words = code_file.read_bytes().split()
            if words and words[0].isdigit():
                result.exit_code = int(words[0])
        if not case.console and (result_dir / "OUT.TXT").exists():
            result.stdout = (result_dir / "OUT.TXT").read_bytes().replace(b"\r\n", b"\n")
        if (result_dir / "OUT.IMG").exists():
            result.end_image = with_ansi_flag((result_dir / "OUT.IMG").read_bytes(), result.start_image)
