#!/usr/bin/env python3
"""The differential test: random cases, each run on the POSIX programs and
on the .COM programs in DOSBox, compared byte for byte.

A seeded generator makes each case: a starting screen (mode, colours,
rows, cells, cursors, the active page, the console's flags), a program and
its command line (keywords, numbers, junk, control bytes), its screen file
or environment, and whether standard output is the console or redirected.
The two results must agree in the exit code, the standard output and
every byte of the screen image afterwards.

    python3 tests/differential.py [--seed N] [--count N] [--bin DIR] [--dos-dir DIR]
                                  [--show N] [--keep]

A short run (300 cases) is part of the tests (ctest -R dos.differential);
the long run is `python3 tests/differential.py --seed 7 --count 5000`.

The generator keeps out of what only DOSBox decides and docs/console.md
lists: escape sequences on a PC without ANSI.SYS (DOSBox always has it),
ANSI.SYS on screens other than 80 x 25, set and reset mode, erase line
with the cursor past the last column, and a sequence left unfinished at a
program's end.

Exit code: 0 when every case agreed, 1 when one differed, 2 when a
target cannot run.
"""

import argparse
import os
import random
import sys
from pathlib import Path

TESTS_DIR = Path(__file__).resolve().parent
sys.path.insert(0, str(TESTS_DIR))
sys.dont_write_bytecode = True

from caselib.dos_limits import dos_problems  # noqa: E402
from caselib.dos_words import split_command_line  # noqa: E402
from caselib import cp437  # noqa: E402
from caselib.model import Case, FileEntry, Result  # noqa: E402
from caselib.posix_target import PosixTarget  # noqa: E402
from caselib.screen_tool import Pcscreen  # noqa: E402
from caselib.target import TargetError  # noqa: E402

ESC = 0x1B
WORDS = {
    "scrshow": ["SCREEN", "FROM", "TO", "BORDER", "SINGLE", "DOUBLE", "EDGE", "COLOR", "COLORS",
                "NOCLEAR", "BLINK", "BRIGHT"],
    "scrcolor": ["BCOLOR", "COLORS", "BLINK", "BRIGHT"],
    "scrfind": ["LINE"],
    "envtest": ["DEFINED", "EQUALS", "CASE"],
}
FILE_NAME = "SCR.TXT"


def text_of(data: bytes) -> str:
    """Bytes as the case model's text: ASCII as itself, the rest as glyphs."""
    return "".join(chr(b) if b < 0x80 else bytes([b]).decode("cp437") for b in data)


class Generator:
    def __init__(self, seed: int):
        self.r = random.Random(seed)

    def chance(self, p: float) -> bool:
        return self.r.random() < p

    # -- the screen ----------------------------------------------------
    def screen(self) -> tuple[list[list[bytes]], dict]:
        r = self.r
        mode = r.choice([3, 3, 3, 3, 1, 0, 2, 7])
        rows = 25
        if mode in (2, 3) and self.chance(0.12):
            rows = r.choice([43, 50])
        ansi = mode in (2, 3, 7) and rows == 25 and self.chance(0.35)
        new = [b"new", b"--mode", str(mode).encode(), b"--attr", b"%02X" % r.randrange(256)]
        if rows != 25:
            new += [b"--rows", str(rows).encode()]
        if ansi:
            new.append(b"--ansi")
        setup = [new]
        columns = 40 if mode in (0, 1) else 80
        cells = columns * rows
        pages = min(8, 32768 // (cells * 2 if rows != 25 else (2048 if columns == 40 else 4096)))
        for _ in range(r.randrange(6)):
            line, column = r.randint(1, rows), r.randint(1, columns)
            text = bytes(r.choice(b"abcdefgHIJKL xyz0123$-|") for _ in range(r.randint(1, 30)))
            # pcscreen put writes on the page alone: the text up to its end.
            text = text[:cells - ((line - 1) * columns + column - 1)]
            setup.append([b"put", str(line).encode(), str(column).encode(), text.hex().encode(),
                          b"--hex", b"--attr", b"%02X" % r.randrange(256)])
        if self.chance(0.2):
            # A fill of up to 4000 cells, page after page.
            count, char, attr = r.randrange(4000), b"%02X" % r.randrange(32, 256), b"%02X" % r.randrange(256)
            for page in range(pages):
                setup.append([b"fill", b"1", b"1", str(min(count, cells)).encode(), b"--char", char,
                              b"--attr", attr, b"--page", str(page).encode()])
                count -= cells
                if count <= 0:
                    break
        if self.chance(0.15):
            setup.append([b"page", str(r.randrange(pages if self.chance(0.8) else 8)).encode()])
        for page in ([0] if self.chance(0.7) else range(8)):
            where = self.r.random()
            if where < 0.6:
                line, column = r.randint(1, rows), r.randint(1, columns)
            elif where < 0.75:
                line, column = r.randint(1, rows), columns + r.choice([1, 1, 2, 3, 50])
            elif where < 0.9:
                line, column = rows + r.choice([1, 1, 2, 6]), r.randint(1, columns + 1)
            else:
                line, column = r.choice([256, 200, 230, rows + 1]), r.randint(1, 256)
            setup.append([b"cursor", str(line).encode(), str(column).encode(), b"--page",
                          str(page).encode()])
        if self.chance(0.2):
            setup.append([b"type", b"--hex", b"0D"])
        return setup, {"ansi": ansi, "columns": columns, "rows": rows}

    # -- bytes that may reach the console ------------------------------------
    def junk(self, ansi: bool, length: int, controls: bool = True, erase_line: bool = True) -> bytes:
        r = self.r
        out = bytearray()
        while len(out) < length:
            pick = r.random()
            if pick < 0.7:
                out.append(r.choice(b"abcXYZ0123 .,:;!-_+*#=@'"))
            elif pick < 0.8:
                if controls:
                    out.append(r.choice([0x07, 0x08, 0x09, 0x01, 0x1A, 0x7F]))
            elif pick < 0.9:
                out.append(r.randrange(0x80, 0x100))
            elif ansi:
                out += self.sequence(erase_line)
            else:
                out.append(r.choice(b"[]{}()"))
        return bytes(out)

    def sequence(self, erase_line: bool = True) -> bytes:
        r = self.r
        letter = r.choice(b"HfABCDsuJKmmmmmXn" if erase_line else b"HfABCDsuJmmmmmXn")
        count = r.choice([0, 1, 1, 2, 3])
        numbers = []
        for _ in range(count):
            if letter == ord("m"):
                numbers.append(str(r.choice([0, 1, 4, 5, 7, 8, 2, 22] + list(range(30, 38)) + list(range(40, 48)))))
            else:
                numbers.append(r.choice(["", "0", "1", "2", "5", "12", "30", "99", "300"]))
        return b"\x1b[" + ";".join(numbers).encode() + bytes([letter])

    # -- the program and its command line ------------------------------------
    def number(self) -> str:
        r = self.r
        pick = r.random()
        if pick < 0.75:
            return str(r.randint(0, 30))
        if pick < 0.85:
            return str(r.randint(0, 90))
        return r.choice(["-1", "x", "", "007", "65536", "255", "80", "81"])

    def command_line(self, program: str, ansi: bool) -> str:
        r = self.r
        words = []
        if program == "scrshow":
            # Names in capitals: DOS's file names ignore case, Linux's do not.
            words.append(FILE_NAME if self.chance(0.9) else "NONE.TXT")
        elif program == "scrfind":
            if self.chance(0.9):
                words.append(text_of(self.junk(ansi, r.randint(1, 12), False, False)).replace('"', "").strip()
                             or "x")
        elif program == "envtest":
            if self.chance(0.95):
                words.append(r.choice(["BKA", "bka", "BKB", "NONE", "PATH"]))
        for _ in range(r.randint(0, 5)):
            pick = r.random()
            if pick < 0.75:
                keyword = r.choice(WORDS[program])
                words.append(keyword if self.chance(0.7) else keyword.lower())
                for _ in range({"SCREEN": 1, "FROM": 2, "TO": 2, "COLOR": 1, "COLORS": 2, "BCOLOR": 1,
                                "LINE": 1}.get(keyword, 0)):
                    if self.chance(0.93):
                        words.append(self.number())
                if keyword == "EQUALS" and self.chance(0.9):
                    words.append(r.choice(["abc", "ABC", "x y", "", "Abc"]))
            else:
                # No control bytes: DOSBox's shell drops some of them from
                # a batch file's command line.  No erase line: a message
                # starts at any cursor, and DOSBox's erase line past the
                # last column is its own.
                words.append(text_of(self.junk(ansi, r.randint(1, 10), False, False)).replace('"', "") or "x")
        line = ""
        for word in words:
            if word == "" or " " in word or "\t" in word:
                word = '"' + word + '"'
            line += r.choice([" ", " ", " ", "  ", "\t"]) + word
        return line

    def screen_file(self, ansi: bool) -> bytes:
        r = self.r
        lines = []
        for _ in range(r.randint(0, 14)):
            pick = r.random()
            if pick < 0.15:
                lines.append(b"$$" + self.junk(False, r.randint(0, 5)))
            elif pick < 0.2:
                lines.append(b"")
            else:
                body = self.junk(False, r.randint(1, 100))
                if ansi and self.chance(0.5):
                    # Sequences near the start, whole: a window cuts
                    # lines, and a sequence must not be cut.
                    at = r.randint(0, 4)
                    body = body[:at] + self.sequence() + body[at:]
                if self.chance(0.1):
                    body += b"\r"
                lines.append(body)
        data = b"\r\n".join(lines) if self.chance(0.5) else b"\n".join(lines)
        if lines and self.chance(0.8):
            data += b"\n"
        return data

    def case(self, number: int) -> Case:
        r = self.r
        setup, screen = self.screen()
        ansi = screen["ansi"]
        program = r.choice(["scrshow"] * 5 + ["scrcolor"] * 2 + ["scrfind"] * 2 + ["envtest"])
        command_line = self.command_line(program, ansi)
        if program == "scrshow" and ansi and self.chance(0.8):
            # A narrow window would cut a sequence in two.
            command_line += " FROM 1 1 TO 25 80"
        files = []
        if program == "scrshow":
            files.append(FileEntry(FILE_NAME, 0, data=self.screen_file(ansi)))
        env = []
        if program == "envtest":
            for name in ("BKA", "BKB"):
                if self.chance(0.6):
                    env.append((name.encode(), r.choice([b"abc", b"ABC", b"x y", b"1"])))
        return Case(name=f"random case {number}", path=Path("differential"), line=number,
                    program=program, command_line=command_line,
                    args=[cp437.encode(w) for w in split_command_line(command_line)],
                    exit_code=0, env=env, env_lines=[0] * len(env), files=files,
                    console=self.chance(0.7), screen=setup)


def show_case(case: Case) -> str:
    lines = [f"{case.name}: {case.program}{cp437.show(cp437.encode(case.command_line))}"
             f"  ({'console' if case.console else 'redirected'})"]
    lines += ["  screen: " + " ".join(cp437.show(w) for w in command) for command in case.screen]
    for f in case.files:
        lines.append(f"  file {f.name}: {f.data!r}")
    for name, value in case.env:
        lines.append(f"  env {name.decode()}={value!r}")
    return "\n".join(lines)


def differences(posix: Result, dos: Result) -> list[str]:
    found = []
    if posix.error or dos.error:
        return [f"could not run: POSIX {posix.error}, DOS {dos.error}"]
    if posix.exit_code != dos.exit_code:
        found.append(f"exit code: POSIX {posix.exit_code}, DOS {dos.exit_code}")
    if posix.stdout != dos.stdout:
        found.append(f"standard output: POSIX {posix.stdout!r}, DOS {dos.stdout!r}")
    a, b = posix.end_image or b"", dos.end_image or b""
    if a != b:
        at = [k for k in range(min(len(a), len(b))) if a[k] != b[k]]
        where = []
        for k in at[:8]:
            if k < 32:
                where.append(f"header byte {k}: {a[k]:02X} / {b[k]:02X}")
            else:
                where.append(f"memory {k - 32}: {a[k]:02X} / {b[k]:02X}")
        found.append(f"image: {len(at)} bytes differ (POSIX / DOS): " + "; ".join(where))
    return found


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description="Random cases on POSIX and in DOSBox, compared.")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=300)
    parser.add_argument("--bin", type=Path, default=TESTS_DIR.parent / "build" / "bin")
    parser.add_argument("--dos-dir", type=Path, default=None)
    parser.add_argument("--show", type=int, default=10, help="differing cases shown in full")
    parser.add_argument("--chunk", type=int, default=500, help="cases per DOSBox start")
    parser.add_argument("--keep", action="store_true")
    options = parser.parse_args(argv)
    dos_dir = options.dos_dir or options.bin.parent / "dos"
    sys.path.insert(0, str(TESTS_DIR))
    from dos.dosbox_target import DosboxTarget  # noqa: E402
    from dos.dosbox import find_dosbox  # noqa: E402
    if find_dosbox() is None:
        print("dosbox is not installed")
        return 2
    screen = Pcscreen(options.bin / "pcscreen")
    generator = Generator(options.seed)
    cases = []
    while len(cases) < options.count:
        case = generator.case(len(cases) + 1)
        if not dos_problems(case):
            cases.append(case)
    posix = PosixTarget(options.bin, screen, jobs=os.cpu_count() or 1, keep=options.keep)
    try:
        dos = DosboxTarget(dos_dir, screen, keep=options.keep)
    except TargetError as err:
        print(err)
        return 2
    on_posix = posix.run_cases(cases)
    on_dos = []
    for start in range(0, len(cases), options.chunk):
        on_dos += dos.run_cases(cases[start:start + options.chunk])
    differing = 0
    for case, a, b in zip(cases, on_posix, on_dos):
        found = differences(a, b)
        if not found:
            continue
        differing += 1
        if differing <= options.show:
            print(show_case(case))
            for line in found:
                print("  " + line)
    print(f"seed {options.seed}: {len(cases) - differing} agreed, {differing} differed")
    print(f"{len(cases) - differing} passed, {differing} failed")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
