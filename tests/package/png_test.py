"""pcscreen png: a small screen drawn and compared pixel for pixel with a
fixture, read back with a PNG reader of our own (not libpng).

The fixture, png_cells.txt, is the top-left six cells of the first row,
one hex digit (the VGA colour index) per pixel, 16 lines of 54 pixels:

    1  'A' in 1Fh         white on blue
    2  C4h (a line) 4Eh   yellow on red: the ninth column repeats the eighth
    3  B3h (a line) 2Ah   light green on green: the ninth column stays blank
    4  'x' in 9Ch         light red on blue, blinking (bit 7)
    5  blank in 07h       the cursor: lines 13 and 14 of the eight glyph
                          columns, in the foreground
    6  DBh (a block) 0Fh  the ninth column repeated

Everything else on the 80x25 screen is blank in 07h, so black.
"""

import gzip
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
PCSCREEN = os.environ.get("PCSCREEN_BIN", "pcscreen")

VGA = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
       0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF]


def read_png(data: bytes):
    """Width, height, palette (as 0xRRGGBB) and rows of palette indexes of
    an 8-bit palette PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "no PNG signature"
    pos, idat, palette, header = 8, b"", [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]
        assert zlib.crc32(kind + body) == crc, f"bad CRC in {kind!r}"
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [(body[i] << 16) | (body[i + 1] << 8) | body[i + 2]
                       for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    width, height, depth, colour_type, _, _, interlace = header
    assert (depth, colour_type, interlace) == (8, 3, 0), header
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(width)
    for y in range(height):
        line = raw[y * (width + 1):(y + 1) * (width + 1)]
        kind, row = line[0], bytearray(line[1:])
        for x in range(width):
            left = row[x - 1] if x else 0
            up = previous[x]
            corner = previous[x - 1] if x else 0
            if kind == 1:
                row[x] = (row[x] + left) & 255
            elif kind == 2:
                row[x] = (row[x] + up) & 255
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                predictor = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                row[x] = (row[x] + predictor) & 255
        rows.append(bytes(row))
        previous = row
    return width, height, palette, rows


def fixture():
    lines = (HERE / "png_cells.txt").read_text().split()
    return [bytes(int(c, 16) for c in line) for line in lines]


# What code page 437 shows for the bytes that Python's codec takes as
# control characters: 00h is a blank, 7Fh a house.
LOW_GLYPHS = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def cp437_glyph(byte):
    if byte < 0x20:
        return LOW_GLYPHS[byte]
    return "⌂" if byte == 0x7F else bytes([byte]).decode("cp437")


def psf_font(version, leave_out=None):
    """An 8x16 PSF font whose first glyph is a decoy (full, for U+2001 and
    for the sequence A and a combining ring, which must not count), then
    the 256 glyphs of code page 437 backwards, byte b's row r being
    (b + 16 r) & FFh: only the Unicode table finds them."""
    glyphs = [b"\xff" * 16]
    entries = [(["\u2001"], ["A", "\u030a"])]
    for byte in reversed(range(256)):
        glyphs.append(bytes((byte + 16 * r) & 255 for r in range(16)))
        char = cp437_glyph(byte)
        entries.append(([] if char == leave_out else [char], []))
    if version == 1:
        glyphs += [bytes(16)] * (512 - len(glyphs))
        entries += [([], [])] * (512 - len(entries))
        code = lambda char: struct.pack("<H", ord(char))  # noqa: E731
        separator, end = b"\xfe\xff", b"\xff\xff"
        header = bytes([0x36, 0x04, 0x03, 16])
    else:
        code = str.encode
        separator, end = b"\xfe", b"\xff"
        header = struct.pack("<8I", 0x864AB572, 0, 32, 1, len(glyphs), 16, 16, 8)
    table = b""
    for chars, sequence in entries:
        table += b"".join(map(code, chars))
        if sequence:
            table += separator + b"".join(map(code, sequence))
        table += end
    return header + b"".join(glyphs) + table


class PngTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="batkit-png-")
        self.image = os.path.join(self.dir.name, "screen")
        self.tool("new")
        for column, text, attr in ((1, "41", "1F"), (2, "C4", "4E"), (3, "B3", "2A"),
                                   (4, "78", "9C"), (6, "DB", "0F")):
            self.tool("put", "1", str(column), text, "--hex", "--attr", attr)
        self.tool("cursor", "1", "5")

    def tearDown(self):
        self.dir.cleanup()

    def tool(self, *args, check=True):
        result = subprocess.run([PCSCREEN, "--screen", self.image, *args],
                                capture_output=True)
        if check:
            self.assertEqual(result.returncode, 0, result.stderr.decode())
        return result

    def draw(self, *args):
        out = os.path.join(self.dir.name, "out.png")
        self.tool("png", *args, out)
        return read_png(Path(out).read_bytes())

    def test_cells_match_the_fixture_and_the_rest_is_black(self):
        width, height, palette, rows = self.draw()
        self.assertEqual((width, height), (720, 400))
        self.assertEqual(palette, VGA)
        expected = fixture()
        for y, line in enumerate(expected):
            self.assertEqual(rows[y][:54].hex(), line.hex(), f"pixel row {y}")
        self.assertEqual(set(rows[0][54:]) | set(b"".join(rows[16:])), {0})

    def test_scale_repeats_each_pixel(self):
        width, height, _, rows = self.draw("--scale", "3")
        self.assertEqual((width, height), (2160, 1200))
        for y, line in enumerate(fixture()):
            want = bytes(p for p in line for _ in range(3))
            for dy in range(3):
                self.assertEqual(rows[3 * y + dy][:162], want, f"pixel row {3 * y + dy}")

    def test_bright_makes_bit_7_a_bright_background(self):
        _, _, _, plain = self.draw()
        _, _, _, bright = self.draw("--bright")
        cell = slice(27, 36)
        self.assertEqual(set(plain[0][cell]), {1})   # blue: the blink bit is not a colour
        self.assertEqual(set(bright[0][cell]), {9})  # light blue
        self.assertIn(12, plain[10][cell])           # the text is drawn either way
        self.assertEqual([r.replace(b"\x09", b"\x01") for r in bright], plain)

    def test_cursor_only_on_the_active_page(self):
        self.tool("page", "1")
        _, _, _, rows = self.draw("--page", "0")
        self.assertEqual(set(rows[13][36:45]), {0})
        _, _, _, rows = self.draw("--page", "1")
        self.assertEqual(set(b"".join(rows)), {0, 7})
        for y in range(400):
            want = b"\7" * 8 + b"\0" if y in (13, 14) else bytes(9)
            self.assertEqual(rows[y][:9], want, f"pixel row {y}")  # the cursor at 1 1

    def test_errors(self):
        out = os.path.join(self.dir.name, "kept.png")
        Path(out).write_bytes(b"old")
        cases = [
            (["png", "--font", "/nonexistent/font.psf", out], 1, "cannot be opened"),
            (["png", "--font", self.image, out], 1, "not a PSF"),
            (["png", "--scale", "9", out], 2, "--scale"),
            (["png"], 2, "wrong number"),
            (["png", "--raw", out], 2, "takes no --raw"),
            (["png", os.path.join(self.dir.name, "no", "such", "dir.png")], 1, "cannot be written"),
        ]
        for args, code, message in cases:
            with self.subTest(args=args):
                result = self.tool(*args, check=False)
                self.assertEqual(result.returncode, code)
                self.assertIn(message, result.stderr.decode())
                self.assertEqual(Path(out).read_bytes(), b"old")
        self.assertEqual(sorted(os.listdir(self.dir.name)), ["kept.png", "screen"])

    def test_a_psf_font_is_read_through_its_unicode_table(self):
        for version, compress in ((2, False), (1, True)):
            with self.subTest(version=version, gzip=compress):
                data = psf_font(version)
                font = Path(self.dir.name, "font.psf")
                font.write_bytes(gzip.compress(data) if compress else data)
                _, _, _, rows = self.draw("--font", str(font))
                for y in range(16):
                    bits = (0x41 + 16 * y) & 255  # 'A' in 1Fh
                    want = bytes(15 if bits & (0x80 >> x) else 1 for x in range(8)) + b"\1"
                    self.assertEqual(rows[y][:9], want, f"pixel row {y}")
                    bits = (0xDB + 16 * y) & 255  # the ninth column repeats the eighth
                    self.assertEqual(rows[y][53], 15 if bits & 1 else 0, f"pixel row {y}")

    def test_a_font_that_lacks_a_character_is_refused(self):
        font = Path(self.dir.name, "font.psf")
        for version in (1, 2):
            with self.subTest(version=version):
                font.write_bytes(psf_font(version, leave_out="♪"))
                result = self.tool("png", "--font", str(font), "out.png", check=False)
                self.assertEqual(result.returncode, 1)
                self.assertIn("no glyph for code page 437's 0Dh", result.stderr.decode())

    def test_standard_output(self):
        result = self.tool("png", "-")
        width, height, _, _ = read_png(result.stdout)
        self.assertEqual((width, height), (720, 400))


if __name__ == "__main__":
    if len(sys.argv) > 1 and not sys.argv[1].startswith("-"):
        PCSCREEN = sys.argv.pop(1)
    unittest.main()
