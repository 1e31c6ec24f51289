#!/usr/bin/env python3
"""The console probe: puts exact bytes through DOS's console in DOSBox
(WRITECON.COM, one program per piece) on screens set up with pcscreen,
and through the POSIX console (`pcscreen type`), and reports where the two
differ.  docs/console.md's tables come from its runs; --show prints what
DOSBox did for each probe.

    python3 tests/dos/console_probe.py [--bin build/bin] [--dos-dir build/dos] [--show]

Exit code: 0 when both consoles agree on every probe, 1 when one differs.
"""

import argparse
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
sys.dont_write_bytecode = True

from dos.dosbox import run_batch  # noqa: E402

ESC = b"\x1b"
A = [["new", "--attr", "1F"]]

# (name, pcscreen set-up commands, the bytes of each program in turn)
PROBES = [
    ("row 25, a message", [["put", "25", "1", "abcdefghij"], ["cursor", "26", "1"]], [b"Invalid keyword: L\r\n"]),
    ("row 25, a character", [["cursor", "26", "1"]], [b"X"]),
    ("row 25, BEL", [["put", "25", "1", "abc"], ["cursor", "26", "1"]], [b"\x07"]),
    ("row 25, BS", [["put", "25", "1", "abc"], ["cursor", "26", "1"]], [b"\x08"]),
    ("row 25, column 79", [["cursor", "26", "80"]], [b"XY"]),
    ("row 30, a message", [["cursor", "31", "1"]], [b"Invalid keyword: L\r\n"]),
    ("row 255, a message", [["cursor", "256", "1"]], [b"Invalid keyword: L\r\n"]),
    ("row 255, column 79", [["cursor", "256", "80"]], [b"XY"]),
    ("row 24, column 80", [["cursor", "25", "81"]], [b"XYZ"]),
    ("BEL on column 80", [["cursor", "4", "81"]], [b"\x07ab"]),
    ("BEL on column 79", [["cursor", "4", "80"]], [b"\x07ab"]),
    ("BS from column 81", [["cursor", "4", "82"]], [b"\x08ab"]),
    ("BS from column 80", [["cursor", "4", "81"]], [b"\x08ab"]),
    ("BEL on column 200", [["cursor", "4", "201"]], [b"\x07ab"]),
    ("TAB on column 80", [["fill", "1", "1", "2000", "--char", "41"], ["cursor", "4", "81"]], [b"\tab"]),
    ("BEL on row 24, column 80", [["put", "1", "1", "top"], ["cursor", "25", "81"]], [b"\x07ab"]),
    ("page 7 past 64 KiB", [["page", "7"], ["cursor", "256", "201", "--page", "7"]], [b"XY"]),
    ("page 7 past the memory", [["page", "7"], ["cursor", "211", "1", "--page", "7"]], [b"XY"]),
    ("LF after CR, two programs", [["ansi", "on"], ["cursor", "6", "11"]], [b"ab\r", b"\x1b[6;11H\n"]),
    ("LF after CR and a sequence", [["ansi", "on"], ["cursor", "6", "11"]], [b"ab\r\x1b[31m\n"]),
    ("LF-after-CR state loaded", [["type", "--hex", "0D"], ["cursor", "6", "11"]], [b"\n"]),
    ("LF-after-CR state left", [], [b"ab\r"]),
    ("80x50", [["new", "--rows", "50", "--attr", "1F"], ["cursor", "50", "80"]], [b"ab"]),
    ("80x43", [["new", "--rows", "43", "--attr", "1F"], ["cursor", "43", "1"]], [b"ab\r\ncd"]),
    ("80x50 page 4", [["new", "--rows", "50"], ["page", "4"], ["cursor", "1", "11", "--page", "4"]], [b"ab"]),
    ("80x50 page 5", [["new", "--rows", "50"], ["page", "5"], ["cursor", "6", "11", "--page", "5"]], [b"ab"]),
    ("SGR 30-37", A + [["ansi", "on"], ["cursor", "6", "11"]], [b"".join(ESC + b"[%dm%d" % (c, c - 30) for c in range(30, 38))]),
    ("SGR 40-47", A + [["ansi", "on"], ["cursor", "6", "11"]], [b"".join(ESC + b"[%dm%d" % (c, c - 40) for c in range(40, 48))]),
    ("SGR 1 5 7 and 0", A + [["ansi", "on"], ["cursor", "6", "11"]], [ESC + b"[31ma" + ESC + b"[1mb" + ESC + b"[5mc" + ESC + b"[7md" + ESC + b"[0me" + ESC + b"[7;5mf" + ESC + b"[4;8mg"]),
    ("erase display", A + [["ansi", "on"], ["cursor", "6", "11"]], [ESC + b"[44m" + ESC + b"[2Jab"]),
    ("erase line", A + [["ansi", "on"], ["cursor", "6", "11"]], [ESC + b"[K" + ESC + b"[45m" + ESC + b"[3;70H" + ESC + b"[1Kab"]),
    ("cursor moves", A + [["ansi", "on"], ["cursor", "6", "11"]], [ESC + b"[3Aa" + ESC + b"[30Bb" + ESC + b"[90Cc" + ESC + b"[5Dd" + ESC + b"[;5He" + ESC + b"[300Cf" + ESC + b"[30;90Hg"]),
    ("save and restore", A + [["ansi", "on"], ["cursor", "8", "21"]], [ESC + b"[ua" + ESC + b"[sb" + ESC + b"[3;3Hc" + ESC + b"[ud"]),
    ("dropped sequences", A + [["ansi", "on"], ["cursor", "6", "11"]], [ESC + b"[5Xa" + ESC + b"xb" + ESC + ESC + b"[1mc" + ESC + b"[ 5Hd" + ESC + b"[\re" + ESC + b"[6nf"]),
    ("cursor off the screen", A + [["ansi", "on"], ["cursor", "26", "81"]], [ESC + b"[Ka" + ESC + b"[Cb" + ESC + b"[Bc"]),
    # Where DOSBox's ANSI is its own: these differ on purpose.
    ("differs: set and reset mode", A + [["ansi", "on"], ["cursor", "6", "78"]], [ESC + b"[=7labcdef"]),
    ("differs: a sequence split between programs", A + [["ansi", "on"], ["cursor", "6", "11"]], [ESC + b"[3", b"1mab"]),
    ("differs: SGR into the next program", A + [["ansi", "on"], ["cursor", "6", "11"]], [ESC + b"[31mab", b"cd"]),
    ("differs: 40 columns", [["new", "--mode", "1", "--attr", "1F", "--ansi"], ["cursor", "6", "11"]], [ESC + b"[90Cab"]),
    ("differs: erase line past the last column", A + [["ansi", "on"], ["cursor", "6", "101"]], [ESC + b"[K"]),
    ("differs: 50 rows", [["new", "--rows", "50", "--attr", "1F", "--ansi"], ["cursor", "6", "11"]], [ESC + b"[99Bab"]),
]


def pcscreen(tool: Path, image: Path, args: list[str]) -> None:
    subprocess.run([str(tool), "--screen", str(image), *args], check=True,
                   stdin=subprocess.DEVNULL, capture_output=True)


def build(tool: Path, image: Path, setup: list[list[str]]) -> None:
    commands = setup if setup and setup[0][0] == "new" else [["new"], *setup]
    for command in commands:
        pcscreen(tool, image, command)


def run_dos(tool: Path, dos_dir: Path, probes) -> list[bytes | None]:
    with tempfile.TemporaryDirectory(prefix="batkit-probe-") as top:
        drive = Path(top) / "c"
        (drive / "BIN").mkdir(parents=True)
        for name in ("LOADSCR.COM", "DUMPSCR.COM", "WRITECON.COM"):
            shutil.copyfile(dos_dir / name, drive / "BIN" / name)
        lines = [b"@ECHO OFF"]
        for number, (_, setup, pieces) in enumerate(probes):
            here = drive / f"P{number:03d}"
            here.mkdir()
            build(tool, here / "IN.IMG", setup)
            lines.append(b"C:\\BIN\\LOADSCR.COM C:\\P%03d\\IN.IMG" % number)
            for index, piece in enumerate(pieces):
                (here / f"B{index}.BIN").write_bytes(piece)
                lines.append(b"C:\\BIN\\WRITECON.COM C:\\P%03d\\B%d.BIN" % (number, index))
            lines.append(b"C:\\BIN\\DUMPSCR.COM C:\\P%03d\\OUT.IMG" % number)
        (drive / "RUN.BAT").write_bytes(b"".join(line + b"\r\n" for line in lines))
        run_batch(drive, "RUN.BAT")
        results = []
        for number, _ in enumerate(probes):
            image = drive / f"P{number:03d}" / "OUT.IMG"
            start = (drive / f"P{number:03d}" / "IN.IMG").read_bytes()
            if not image.exists():
                results.append(None)
                continue
            end = bytearray(image.read_bytes())
            end[15] = (end[15] & ~1) | (start[15] & 1)  # DOSBox always has ANSI.SYS
            results.append(bytes(end))
        return results


def run_posix(tool: Path, probes) -> list[bytes]:
    results = []
    with tempfile.TemporaryDirectory(prefix="batkit-probe-") as top:
        for number, (_, setup, pieces) in enumerate(probes):
            image = Path(top) / f"{number}.img"
            build(tool, image, setup)
            for piece in pieces:
                pcscreen(tool, image, ["type", "--hex", piece.hex()])
            results.append(image.read_bytes())
    return results


def describe(image: bytes, start: bytes) -> str:
    columns, rows, active = image[10], image[11], image[14]
    page_size = image[12] | image[13] << 8
    cursor = (image[17 + 2 * (active & 7)], image[16 + 2 * (active & 7)])
    cells = sorted({(k - 32) // 2 for k in range(32, len(image)) if image[k] != start[k]})
    shown = []
    for cell in cells[:24]:
        page, rest = divmod(cell * 2, page_size)
        row, column = divmod(rest // 2, columns)
        shown.append(f"{page}:{row},{column}={image[32 + 2 * cell]:02X}/{image[33 + 2 * cell]:02X}")
    more = " ..." if len(cells) > 24 else ""
    return (f"{columns}x{rows} page {active} cursor {cursor[0]},{cursor[1]} flags {image[15]:02X}; "
            f"{len(cells)} cells changed: {' '.join(shown)}{more}")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", type=Path, default=HERE.parent.parent / "build" / "bin")
    parser.add_argument("--dos-dir", type=Path, default=None)
    parser.add_argument("--show", action="store_true")
    options = parser.parse_args()
    dos_dir = options.dos_dir or options.bin.parent / "dos"
    tool = options.bin / "pcscreen"
    dos = run_dos(tool, dos_dir, PROBES)
    posix = run_posix(tool, PROBES)
    differing = 0
    with tempfile.TemporaryDirectory() as top:
        for (name, setup, _), on_dos, on_posix in zip(PROBES, dos, posix):
            start = Path(top) / "start.img"
            build(tool, start, setup)
            before = start.read_bytes()
            same = on_dos == on_posix
            expected_to_differ = name.startswith("differs:")
            if not same and not expected_to_differ:
                differing += 1
            mark = "same" if same else ("DIFFERS (documented)" if expected_to_differ else "DIFFERS")
            print(f"{name}: {mark}")
            if options.show or (not same and not expected_to_differ):
                print("  DOSBox: " + (describe(on_dos, before) if on_dos else "no image"))
                if not same:
                    print("  POSIX:  " + describe(on_posix, before))
    print(f"{len(PROBES) - differing} agreed, {differing} differed")
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
