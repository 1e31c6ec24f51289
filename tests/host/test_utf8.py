"""UTF-8 at the edges: screen files, command lines, the environment and
pcscreen put from a UTF-8 system become code page 437; the C locale
translates nothing.

    python3 tests/host/test_utf8.py --bin build/bin
"""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest

BIN = None
FRAME = "\u2554\u2550\u2550\u2557"  # the double-line frame's top: C9 CD CD BB


class Utf8Case(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.image = os.path.join(self.dir.name, "screen.img")
        self.pcscreen("new")

    def tearDown(self):
        self.dir.cleanup()

    def env(self, locale):
        env = {"PATH": "/usr/bin:/bin", "HOME": self.dir.name, "PCSCREEN": self.image,
               "PCSCREEN_CONSOLE": "1"}
        if locale:
            env["LANG"] = locale
        return env

    def pcscreen(self, *words, locale=None):
        return subprocess.run([os.path.join(BIN, "pcscreen"), "--screen", self.image] +
                              list(words), capture_output=True, check=True,
                              env=self.env(locale)).stdout

    def program(self, name, *words, locale=None, env=None):
        full = self.env(locale)
        full.update(env or {})
        return subprocess.run([os.path.join(BIN, name)] + list(words), capture_output=True,
                              env=full, cwd=self.dir.name).returncode

    def row(self, number):
        return self.pcscreen("text", "--raw").split(b"\n")[number]

    def screen_file(self, name, text):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(text.encode("utf-8"))
        return path


class ScreenFiles(Utf8Case):
    def test_a_utf8_screen_file_becomes_code_page_437(self):
        path = self.screen_file("frame.txt", FRAME + " caf\u00e9 \u20ac\n")
        for locale in ["C.UTF-8", "en_US.utf8", "de_DE.UTF-8@euro"]:
            with self.subTest(locale=locale):
                self.assertEqual(self.program("scrshow", path, locale=locale), 0)
                # The euro sign is not in code page 437: one `?`, one cell.
                self.assertEqual(self.row(0)[:12], b"\xc9\xcd\xcd\xbb caf\x82 ? ")

    def test_the_c_locale_translates_nothing(self):
        path = self.screen_file("frame.txt", FRAME + "\n")
        for locale in [None, "C", "POSIX", "en_US.ISO-8859-1"]:
            with self.subTest(locale=locale):
                self.assertEqual(self.program("scrshow", path, locale=locale), 0)
                self.assertEqual(self.row(0)[:12], FRAME.encode("utf-8"))

    def test_code_page_437_files_keep_working_byte_for_byte(self):
        path = os.path.join(self.dir.name, "cp437.txt")
        with open(path, "wb") as f:
            f.write(b"\xc9\xcd\xcd\xbb \x82\xff\x80\n")
        self.assertEqual(self.program("scrshow", path, locale="C.UTF-8"), 0)
        self.assertEqual(self.row(0)[:8], b"\xc9\xcd\xcd\xbb \x82\xff\x80")

    def test_control_glyphs_keep_the_lines(self):
        # A smiley is its byte; an arrow or a note would be Ctrl-Z or CR,
        # which end the text or the line: those become `?`.
        path = self.screen_file("arrows.txt", "a\u2192b\u266ac\u263ad\n")
        self.assertEqual(self.program("scrshow", path, locale="C.UTF-8"), 0)
        self.assertEqual(self.row(0)[:8], b"a?b?c\x01d ")

    def test_the_line_limit_counts_translated_bytes(self):
        # 260 frame characters: 253 in the first read, the other 7 after.
        path = self.screen_file("long.txt", "\u2550" * 260 + "\n")
        self.assertEqual(self.program("scrshow", path, locale="C.UTF-8"), 0)
        self.assertEqual(self.row(0)[:80], b"\xcd" * 80)
        self.assertEqual(self.row(1)[:8], b"\xcd" * 7 + b" ")

    def test_a_utf8_file_name_from_the_command_line(self):
        path = self.screen_file("men\u00fc.txt", "inside\n")
        self.assertEqual(self.program("scrshow", path, locale="C.UTF-8"), 0)
        self.assertEqual(self.row(0)[:6], b"inside")


class CommandLine(Utf8Case):
    def test_scrfind_finds_what_scrshow_showed_from_the_same_file(self):
        path = self.screen_file("frame.txt", FRAME + " Men\u00fc\n")
        self.assertEqual(self.program("scrshow", path, locale="C.UTF-8"), 0)
        self.assertEqual(self.program("scrfind", FRAME + " Men\u00fc", locale="C.UTF-8"), 0)
        self.assertEqual(self.program("scrfind", "Men\u00fcx", locale="C.UTF-8"), 1)

    def test_the_80_character_limit_counts_translated_bytes(self):
        self.assertEqual(self.program("scrfind", "\u2550" * 80, locale="C.UTF-8"), 1)
        self.assertEqual(self.program("scrfind", "\u2550" * 81, locale="C.UTF-8"), 9)
        self.assertEqual(self.program("scrfind", "\u2550" * 30, locale="C"), 9)

    def test_envtest_compares_translated_values(self):
        env = {"GREETING": "gr\u00fc\u00df"}
        self.assertEqual(self.program("envtest", "GREETING", "EQUALS", "GR\u00fc\u00df",
                                      locale="C.UTF-8", env=env), 0)

    def test_a_character_outside_code_page_437_is_one_question_mark_everywhere(self):
        path = self.screen_file("dash.txt", "x \u2013 \u20ac\n")
        self.assertEqual(self.program("scrshow", path, locale="C.UTF-8"), 0)
        self.assertEqual(self.row(0)[:6], b"x ? ? ")
        self.assertEqual(self.program("scrfind", "x \u2013 \u20ac", locale="C.UTF-8"), 0)
        self.pcscreen("put", "2", "1", "\u201cq\u201d", locale="C.UTF-8")
        self.assertEqual(self.row(1)[:4], b"?q? ")

    def test_pcscreen_put(self):
        self.pcscreen("put", "1", "1", FRAME, locale="C.UTF-8")
        self.assertEqual(self.row(0)[:4], b"\xc9\xcd\xcd\xbb")
        self.pcscreen("put", "2", "1", FRAME, locale="C")
        self.assertEqual(self.row(1)[:12], FRAME.encode("utf-8"))


def main():
    global BIN
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(os.path.dirname(__file__), "..", "..",
                                                      "build", "bin"))
    options, rest = parser.parse_known_args()
    BIN = os.path.abspath(options.bin)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=1)


if __name__ == "__main__":
    main()
