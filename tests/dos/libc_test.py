#!/usr/bin/env python3
"""dos.libc: the DOS start-up and C library subset, checked in DOSBox.

LIBCHK.COM (tests/dos/libchk.cpp) prints what the start-up and the library
give it; this script runs it in one DOSBox start over a table of checks and
compares every output file byte for byte with the expected text (CR LF, as
the library writes a newline on DOS).  LAUNCH.COM starts LIBCHK with an
environment and a memory size that the DOS shell cannot set up.

    libc_test.py [--dos-dir build/dos]        exit 0 all passed, 1 not
"""

import argparse
import shutil
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

from dos.dosbox import DosboxError, run_batch  # noqa: E402
from dos.dosbox_target import exit_code_lines  # noqa: E402

PROGRAM_PATH = "C:\\LIBCHK.COM"

# (command tail as typed after the program's name, the words it must give)
ARGUMENTS = [
    ("", []),
    (" a b", ["a", "b"]),
    ("    spaced     out   ", ["spaced", "out"]),
    (" tab\tseparated\t\twords", ["tab", "separated", "words"]),
    (' "two words"', ["two words"]),
    (' ""', [""]),
    (' "" ""', ["", ""]),
    (' a"b c"d', ["ab cd"]),
    (' x"" y', ["x", "y"]),
    (' "keeps  blanks\tand tabs"', ["keeps  blanks\tand tabs"]),
    (' "open to the end', ["open to the end"]),
    (" MiXeD case Kept", ["MiXeD", "case", "Kept"]),
    (" 100% sure", ["100%", "sure"]),
    (" caf\x82 \xe9t\xe9", ["caf\x82", "\xe9t\xe9"]),
    # DOS hands on at most 126 characters, " ARGS" included.
    (" " + "w" * 120, ["w" * 120]),
    (" a" * 60, ["a"] * 60),
]

# Variables SET in the batch file, in order, and the entries they give.
ENVIRONMENT = [
    ("SET ALPHA=1", "ALPHA=1"),
    ("SET lower=Case Kept", "LOWER=Case Kept"),
    ("SET EQ=a=b=c", "EQ=a=b=c"),
    ("SET PERCENT=50%%%%", "PERCENT=50%"),
    ("SET LEAD=  two blanks before", "LEAD=  two blanks before"),
]

PRINTF_EXPECTED = (
    "[-5][0][-32768][32767]\n"
    "[%][abc][ab]\n"
    "[%x][%5q][%l][%5d][%-6s]|7\n"
    "[abc][ab][][a%b]\n"
    "long=253/253\n"
    + "y" * 100 + "\n" + "y" * 99 + "\n" + "y" * 99 + "\n"
    "printed=301\n"
    "sprintf=5 a\\x0Ab%7\n"
    "x\ny printf=3\n"
    "1234|%-.4s|\n"
)

STRING_EXPECTED = (
    "strcmp=1,1,1,1\n"
    "strncpy=11111,1\n"
    "strcat=abcd,4\n"
    "strchr=2,4,1,3\n"
    "strstr=4,0,1,1\n"
    "atoi=42,-17,8,0,32767\n"
    "strupr=ABZ{}AZ\\xE9`~\n"
    "isdigit=1100000\n"
    "memmove=aabcdf,bcdeef\n"
    "memcmp=1,1,1\n"
)

# Files read in text mode: (name, content).  The library reads 512 bytes
# at a time, so EDGE.TXT has a CR as the last byte of its first read with
# the LF the first byte of the next, and a lone CR ending the second read.
FILES = {
    "CRLF.TXT": b"one\r\ntwo\r\n",
    "LONECR.TXT": b"a\rb\r\r\nc\n\rd\r",
    "EDGE.TXT": b"x" * 511 + b"\r\n" + b"y" * 510 + b"\rz\r\n",
    "CTRLZ.TXT": b"ab\r\ncd\x1aef\r\n",
    "ZFIRST.TXT": b"\x1a\r\nafter\r\n",
    "LONG.TXT": b"L" * 300 + b"\r\n" + b"next\r\n",
    "EMPTY.TXT": b"",
    "NULBYTE.TXT": b"a\x00b\r\n",
    # Read on with its handle closed after the first line: 8 whole lines
    # and 9 bytes of the next are in the first 512-byte read.
    "FAILING.TXT": b"first\r\n" + (b"x" * 60 + b"\r\n") * 20,
}
DIRECTORY = "SUBDIR"

# (file, size given to fgets); a name not in FILES must make fopen fail:
# a directory, a missing file, character devices (CON would wait for the
# keyboard).
READS = [
    ("CRLF.TXT", 254), ("CRLF.TXT", 2), ("LONECR.TXT", 254), ("LONECR.TXT", 3),
    ("EDGE.TXT", 254), ("CTRLZ.TXT", 254), ("ZFIRST.TXT", 254), ("LONG.TXT", 254),
    ("EMPTY.TXT", 254), ("NULBYTE.TXT", 254), (DIRECTORY, 254), ("NOFILE.TXT", 254),
    ("CON", 254), ("NUL", 254),
]

# Exit codes as the case runner's batch lines read them back; exit takes
# the low byte.
EXIT_CODES = [0, 1, 2, 9, 10, 59, 60, 99, 100, 109, 155, 199, 200, 209, 249, 250, 251, 255, 256, 300]

# The generated environment of LAUNCH: entries Vnnnn=xxx...x of
# 100 + n % 50 characters while they fit in the size asked for.
BIG_ENVIRONMENT = 32000


def escaped(data: bytes) -> str:
    """What LIBCHK's print_escaped makes of a C string."""
    data = data.split(b"\0", 1)[0]
    return "".join(chr(b) if 0x20 <= b <= 0x7E and b != 0x5C else f"\\x{b:02X}" for b in data)


def text_mode(data: bytes) -> bytes:
    """The bytes a text-mode reader hands on: up to a Ctrl-Z, CR LF as LF."""
    return data.split(b"\x1a", 1)[0].replace(b"\r\n", b"\n")


def fgets_chunks(text: bytes, size: int) -> list[bytes]:
    chunks = []
    while text:
        end = text.find(b"\n")
        take = min(size - 1, end + 1 if end >= 0 else len(text))
        chunks.append(text[:take])
        text = text[take:]
    return chunks


def expected_read(name: str, size: int) -> str:
    """What LIBCHK READ prints: each read, then EOF (ferror not set)."""
    if name not in FILES:
        return "NULL\n"
    lines = [f"<{escaped(chunk)}>" for chunk in fgets_chunks(text_mode(FILES[name]), size)]
    return "\n".join(lines + ["EOF"]) + "\n"


def big_environment_entries(size: int) -> tuple[int, int]:
    """(entries, bytes with their zeros) of LAUNCH's generated environment."""
    offset = count = 0
    while True:
        length = 100 + count % 50
        if offset + length + 2 > size:
            return count, offset
        offset += length + 1
        count += 1


@dataclass
class Check:
    name: str
    command: bytes        # the batch line, without the redirection
    output: str           # the file LIBCHK's output goes to
    expected: str | None  # exact text (LF for each newline); None: judged by `judge`
    judge: object = None  # function(text) -> problem or None


def build_checks(libchk_size: int) -> list[Check]:
    checks = []
    for n, (tail, words) in enumerate(ARGUMENTS):
        shown = "".join(f"[{escaped(w.encode('latin-1'))}]" for w in words)
        checks.append(Check(f"arguments {tail!r}",
                            ("LIBCHK ARGS" + tail.replace("%", "%%")).encode("latin-1"),
                            f"ARG{n:02d}.TXT",
                            f"argc={len(words) + 2} argv0={PROGRAM_PATH}\n{shown}\n"))
    env_text = "".join(f"<{entry}>\n" for _, entry in ENVIRONMENT) + f"entries={len(ENVIRONMENT)}\n"
    checks.append(Check("environment", b"LIBCHK ENV", "ENV.TXT", env_text))
    checks.append(Check("printf and sprintf", b"LIBCHK PRINTF", "PRINTF.TXT", PRINTF_EXPECTED))
    checks.append(Check("strings", b"LIBCHK STRING", "STRING.TXT", STRING_EXPECTED))
    for n, (name, size) in enumerate(READS):
        checks.append(Check(f"reading {name} by {size}", f"LIBCHK READ {name} {size}".encode(),
                            f"READ{n:02d}.TXT", expected_read(name, size)))

    checks.append(Check("a read that DOS refuses ends the text, and ferror tells",
                        b"LIBCHK FAIL FAILING.TXT", "FAIL.TXT",
                        "before=0 lines=10 last=9 ERROR stays\n"))

    for code in EXIT_CODES:
        checks.append(Check(f"exit code {code}", f"LIBCHK EXIT {code}".encode(), f"EXIT{code}.TXT",
                            f"{code % 256:03d}\n"))

    entries, total = big_environment_entries(BIG_ENVIRONMENT)
    checks.append(Check(f"a {BIG_ENVIRONMENT}-byte environment, copied whole",
                        f"LAUNCH {BIG_ENVIRONMENT} 0 LIBCHK.COM ENVSUM".encode(), "BIGENV.TXT",
                        f"entries={entries} bytes={total} faults=0 argv0={PROGRAM_PATH}\n"))

    # No entries: two zero bytes, then DOS's count and the path.
    checks.append(Check("an empty environment, and argv[0] after it",
                        b"LAUNCH 1 0 LIBCHK.COM ENVSUM", "NOENV.TXT",
                        f"entries=0 bytes=0 faults=0 argv0={PROGRAM_PATH}\n"))

    def partial(text: str) -> str | None:
        words = dict(word.split("=", 1) for word in text.split() if "=" in word)
        copied = int(words.get("entries", "-1"))
        if not 0 < copied < entries or words.get("faults") != "0" or words.get("argv0") != PROGRAM_PATH:
            return f"expected a whole first part of the {entries} entries, no faults and argv0; got:\n{text}"
        if int(words["bytes"]) != sum(101 + n % 50 for n in range(copied)):
            return "the byte count does not match the entries"
        return None
    # 1800 paragraphs: the program, its stack and about 12 KiB of the
    # environment's 32.
    checks.append(Check("a large environment in little memory: whole entries, as many as fit",
                        f"LAUNCH {BIG_ENVIRONMENT} 1800 LIBCHK.COM ENVSUM".encode(), "SMALLENV.TXT",
                        None, partial))
    # Room for the program file but not for its data and stack.
    tight = (libchk_size + 256 + 1024) // 16
    checks.append(Check("too little memory for the program's data and stack",
                        f"LAUNCH 0 {tight} LIBCHK.COM ENVSUM".encode(), "NOMEM.TXT",
                        "Not enough memory\nexit code 255\n"))
    return checks


def batch_for(checks: list[Check]) -> bytes:
    lines = [b"@ECHO OFF", b"SET PATH=", b"SET COMSPEC="]
    lines += [line.encode() for line, _ in ENVIRONMENT]
    for check in checks:
        if check.command.startswith(b"LIBCHK EXIT"):
            lines.append(check.command)
            lines += exit_code_lines(check.output.encode())
            continue
        # The redirection first: a quote left open would take it in.
        lines.append(b">" + check.output.encode() + b" " + check.command)
        if check.command.startswith(b"LAUNCH 0"):
            lines.append(b"IF ERRORLEVEL 255 ECHO exit code 255>>" + check.output.encode())
    lines.append(b"ECHO x>DONE.TXT")
    return b"".join(line + b"\r\n" for line in lines)


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dos-dir", type=Path, default=Path(__file__).resolve().parents[2] / "build" / "dos")
    options = parser.parse_args(argv)
    programs = {name: options.dos_dir / "test" / name for name in ("LIBCHK.COM", "LAUNCH.COM")}
    for path in programs.values():
        if not path.is_file():
            print(f"libc_test: no {path}: build the target `dos` first")
            return 1
    checks = build_checks(programs["LIBCHK.COM"].stat().st_size)

    with tempfile.TemporaryDirectory(prefix="batkit-libc-") as top:
        drive = Path(top)
        for name, path in programs.items():
            shutil.copyfile(path, drive / name)
        for name, data in FILES.items():
            (drive / name).write_bytes(data)
        (drive / DIRECTORY).mkdir()
        (drive / "RUN.BAT").write_bytes(batch_for(checks))
        try:
            ended = run_batch(drive, "RUN.BAT", lambda: int((drive / "DONE.TXT").exists()))
        except DosboxError as err:
            print(f"libc_test: {err}")
            return 1
        failed = 0
        if not ended:
            print("libc_test: DOSBox made no progress and was stopped")
        for check in checks:
            path = drive / check.output
            if not path.exists():
                problem = "no output"
            else:
                raw = path.read_bytes()
                text = raw.replace(b"\r\n", b"\n").decode("latin-1")
                if raw.replace(b"\r\n", b"").count(b"\n"):
                    problem = "a newline went out without its CR"
                elif check.expected is not None:
                    problem = None if text == check.expected else \
                        f"expected:\n{check.expected}actual:\n{text}"
                else:
                    problem = check.judge(text)  # type: ignore[operator]
            if problem:
                failed += 1
                print(f"FAIL {check.name}")
                for line in problem.splitlines():
                    print("    " + line)
    print(f"{len(checks) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
