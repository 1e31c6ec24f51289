"""BATKIT.ZIP: what DOS and FreeDOS users get.

The zip's layout and text files are checked as a DOS user needs them (the
README at the top, 8.3 names, CR LF, code page 437, lines that an 80-column
screen shows without wrapping), and its DEMO.BAT is run in DOSBox from the
unpacked zip: the screen it ends with must be the POSIX demo's, cell for
cell, with the cursor in the same place.

    dos_zip_test.py BIN_DIR DOS_DIR
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(ROOT / "tests"))

from dos.dosbox import find_dosbox, run_batch  # noqa: E402

BIN_DIR = Path(os.environ.get("BATKIT_BIN_DIR", ROOT / "build" / "bin"))
DOS_DIR = Path(os.environ.get("BATKIT_DOS_DIR", ROOT / "build" / "dos"))

EXPECTED = {
    "APPINFO/BATKIT.LSM",
    "BIN/SCRSHOW.COM", "BIN/SCRFIND.COM", "BIN/SCRCOLOR.COM", "BIN/ENVTEST.COM",
    "README.TXT", "DOC/SCRSHOW.TXT", "DOC/SCRFIND.TXT", "DOC/SCRCOLOR.TXT",
    "DOC/ENVTEST.TXT",
    "EXAMPLES/MENU.TXT", "EXAMPLES/NOTICE.TXT", "EXAMPLES/DEMO.BAT",
}
EIGHT_THREE = re.compile(r"[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?")

# The image header and page 0 (see docs/screen-image.md).
MODE, COLUMNS, ROWS, ACTIVE_PAGE, CURSORS, MEMORY = 9, 10, 11, 14, 16, 32


def screen_rows(image: bytes) -> list[str]:
    columns, rows = image[COLUMNS], image[ROWS]
    cells = image[MEMORY:MEMORY + columns * rows * 2]
    return [cells[r * columns * 2:(r + 1) * columns * 2:2].decode("cp437")
            for r in range(rows)]


def differences(posix: bytes, dos: bytes) -> list[str]:
    """What differs between the two screens, cell by cell."""
    found = []
    for name, at in (("mode", MODE), ("columns", COLUMNS), ("rows", ROWS),
                     ("active page", ACTIVE_PAGE)):
        if posix[at] != dos[at]:
            found.append(f"{name}: POSIX {posix[at]}, DOS {dos[at]}")
    if found:
        return found
    columns, rows = posix[COLUMNS], posix[ROWS]
    for row in range(rows):
        for column in range(columns):
            at = MEMORY + (row * columns + column) * 2
            if posix[at:at + 2] != dos[at:at + 2]:
                found.append(f"line {row + 1} column {column + 1}: POSIX "
                             f"{posix[at]:02X}/{posix[at + 1]:02X}, DOS {dos[at]:02X}/{dos[at + 1]:02X}")
    if posix[CURSORS:CURSORS + 2] != dos[CURSORS:CURSORS + 2]:
        found.append(f"cursor (column, row): POSIX {tuple(posix[CURSORS:CURSORS + 2])}, "
                     f"DOS {tuple(dos[CURSORS:CURSORS + 2])}")
    return found


def difference_report(posix: bytes, dos: bytes) -> str:
    """Empty when the two screens are the same; else what differs, and
    both screens."""
    found = differences(posix, dos)
    if not found:
        return ""
    return ("the screens differ:\n  " + "\n  ".join(found[:20]) +
            "\nPOSIX:\n" + "\n".join(screen_rows(posix)) +
            "\nDOS:\n" + "\n".join(screen_rows(dos)))


class DosZipTest(unittest.TestCase):
    def setUp(self):
        self.zip = DOS_DIR / "BATKIT.ZIP"
        self.assertTrue(self.zip.is_file(), f"{self.zip} is missing: build the default target")
        self.dir = tempfile.TemporaryDirectory(prefix="batkit-zip-")
        self.work = Path(self.dir.name)

    def tearDown(self):
        self.dir.cleanup()

    def test_layout_names_and_text_files(self):
        with zipfile.ZipFile(self.zip) as archive:
            names = {n for n in archive.namelist() if not n.endswith("/")}
            self.assertEqual(names, EXPECTED)
            for name in names:
                for part in name.split("/"):
                    self.assertRegex(part, EIGHT_THREE, f"{name} is not 8.3")
                data = archive.read(name)
                if name.endswith(".COM"):
                    self.assertEqual(data, (DOS_DIR / Path(name).name).read_bytes(), name)
                    continue
                self.assertNotIn(b"\x08", data, f"{name} keeps overstrikes")
                self.assertTrue(data.endswith(b"\r\n"), f"{name} does not end in CR LF")
                self.assertEqual(data.count(b"\n"), data.count(b"\r\n"), f"{name}: a LF without CR")
                self.assertEqual(data.count(b"\r"), data.count(b"\r\n"), f"{name}: a CR without LF")
                self.assertTrue(all(b in (10, 13) or 32 <= b < 127 for b in data),
                                f"{name}: a tab or a byte outside plain ASCII (code page 437's lower half)")
                # A line of 80 on an 80-column screen moves the cursor to
                # the next line and leaves a blank one after it.
                for number, line in enumerate(data.split(b"\r\n"), 1):
                    self.assertLessEqual(len(line), 79, f"{name} line {number}: {line!r}")
            lsm = archive.read("APPINFO/BATKIT.LSM").decode("ascii").splitlines()
            self.assertEqual(lsm[0], "Begin3")
            self.assertEqual(lsm[-1], "End")
            for field in ("Title:", "Version:", "Entered-date:", "Description:",
                          "Author:", "Copying-policy:"):
                self.assertTrue(any(line.startswith(field) for line in lsm), field)
            page = archive.read("DOC/SCRSHOW.TXT").decode("ascii")
            for keyword in ("SCREEN", "FROM", "BORDER", "NOCLEAR", "EXIT STATUS"):
                self.assertIn(keyword, page)

    def posix_demo(self) -> bytes:
        image = self.work / "posix.img"
        env = dict(os.environ, PCSCREEN=str(image), BATKIT_BIN=str(BIN_DIR),
                   HOME=str(self.work))
        env.pop("PCSCREEN_CONSOLE", None)
        subprocess.run([BIN_DIR / "pcscreen", "new"], env=env, check=True)
        subprocess.run([ROOT / "examples" / "demo"], env=env, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        return image.read_bytes()

    @unittest.skipIf(find_dosbox() is None, "dosbox is not installed")
    def test_demo_bat_ends_with_the_posix_demo_screen(self):
        drive = self.work / "drive"
        drive.mkdir()
        with zipfile.ZipFile(self.zip) as archive:
            archive.extractall(drive)
        shutil.copy(DOS_DIR / "DUMPSCR.COM", drive / "DUMPSCR.COM")
        (drive / "RUN.BAT").write_bytes(
            b"@ECHO OFF\r\nCD \\EXAMPLES\r\nCALL DEMO.BAT /N\r\nCD \\\r\n"
            b"DUMPSCR.COM C:\\OUT.IMG\r\n")
        self.assertTrue(run_batch(drive, "RUN.BAT"), "DOSBox did not end by itself")
        dumped = drive / "OUT.IMG"
        self.assertTrue(dumped.is_file(), "DUMPSCR wrote no screen")
        dos = dumped.read_bytes()
        posix = self.posix_demo()
        report = difference_report(posix, dos)
        if report:
            self.fail(report)
        # The demo did draw: the menu, the notice and the help are there.
        text = "\n".join(screen_rows(dos))
        for words in ("M A I N   M E N U", "N O T I C E", "Exit codes"):
            self.assertIn(words, text)


if __name__ == "__main__":
    if len(sys.argv) > 2 and not sys.argv[1].startswith("-"):
        BIN_DIR, DOS_DIR = Path(sys.argv.pop(1)), Path(sys.argv.pop(1))
    unittest.main()
