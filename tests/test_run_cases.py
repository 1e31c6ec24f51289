#!/usr/bin/env python3
"""Checks of the case runner itself: the DOS argument splitting, the .cases
format and its errors, the result checks, and the POSIX target over stand-in
programs."""

import contextlib
import json
import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

TESTS_DIR = Path(__file__).resolve().parent
sys.path.insert(0, str(TESTS_DIR))
sys.dont_write_bytecode = True  # keep the source tree clean

from caselib import cp437  # noqa: E402
from caselib.case_format import expand_repeats, parse_text  # noqa: E402
from caselib.check_list import check_lines, count_line, listing  # noqa: E402
from caselib.check import check_case  # noqa: E402
from caselib.dos_limits import dos_problems  # noqa: E402
from caselib.dos_words import split_command_line  # noqa: E402
from caselib.model import Result  # noqa: E402
from caselib.posix_target import PosixTarget  # noqa: E402
from caselib.screen_tool import Pcscreen  # noqa: E402
from caselib.target import Target  # noqa: E402
import run_cases  # noqa: E402

FILE = Path("t.cases")


def parse(text: str, data_root: Path = TESTS_DIR):
    return parse_text(textwrap.dedent(text), FILE, data_root)


def parse_one(text: str, data_root: Path = TESTS_DIR):
    cases, errors = parse(text, data_root)
    assert not errors, [str(e) for e in errors]
    assert len(cases) == 1, cases
    return cases[0]


class SplitTest(unittest.TestCase):
    def test_dos_rules(self):
        table = [
            ("", []),
            ("   \t ", []),
            ("path", ["path"]),
            ("  a   b\tc  ", ["a", "b", "c"]),
            ("a\t\tb", ["a", "b"]),
            ('"a b"', ["a b"]),
            ('"a\tb"', ["a\tb"]),
            ('""', [""]),
            ('a "" b', ["a", "", "b"]),
            ('a"b c"d', ["ab cd"]),
            ('x"" y', ["x", "y"]),
            ('"ab', ["ab"]),
            ('"a b   ', ["a b   "]),
            ('a"', ["a"]),
            ('""""', [""]),
            ("Mixed Case %PATH% \\x", ["Mixed", "Case", "%PATH%", "\\x"]),
            ("'a b'", ["'a", "b'"]),
        ]
        for line, words in table:
            with self.subTest(line=line):
                self.assertEqual(split_command_line(line), words)


class Cp437Test(unittest.TestCase):
    def test_encode(self):
        table = [
            ("AZ az 09", b"AZ az 09"),
            ("\t\x1b", b"\t\x1b"),
            ("☺☻♥▼", b"\x01\x02\x03\x1f"),
            ("⌂", b"\x7f"),
            ("Çüé", b"\x80\x81\x82"),
            ("┌─┐│└┘", b"\xda\xc4\xbf\xb3\xc0\xd9"),
            ("╔═╗", b"\xc9\xcd\xbb"),
            ("░▒▓█", b"\xb0\xb1\xb2\xdb"),
            ("\u00a0", b"\xff"),
        ]
        for text, data in table:
            with self.subTest(text=text):
                self.assertEqual(cp437.encode(text), data)

    def test_characters_outside_the_code_page(self):
        for text in ("€", "中", "\u2028"):
            with self.subTest(text=text), self.assertRaises(ValueError):
                cp437.encode(text)

    def test_show(self):
        self.assertEqual(cp437.show(b"a\\b\r\n\t\x00\xda"), "a\\\\b\\r\\n\\t\\x00┌")


class FormatErrorTest(unittest.TestCase):
    """Each faulty file is reported at the right line with a message that
    names the fault."""

    def test_faults(self):
        table = [
            # (file text, line, part of the message)
            ("== a\nrun: envtest\n", 1, "no `exit:`"),
            ("== a\nexit: 0\n", 1, "no `run:`"),
            ("== a\nrun: envtest\nexit: 0\ncolour: 1\n", 4, "unknown key `colour`"),
            ("== a\nrun: envtest\nexit: 0\n| x\n", 4, "`exit:` takes no block"),
            ("| x\n== a\nrun: envtest\nexit: 0\n", 1, "block line without a key"),
            ("== a\nrun: envtest\nexit: 0\nstdout:\n| x\n\n| y\n", 7, "block line without a key"),
            ("== a\nrun: envtest\nexit: 0\nstdout:\n|x\n", 5, "`| text`"),
            ("== a\nrun: envtest\nexit: 0\nstdout: x\n", 4, "takes no value"),
            ("== a\nrun: envtest\n exit: 0\n", 3, "expected `key: value`"),
            ("==\nrun: envtest\nexit: 0\n", 1, "needs a name"),
            ("== a\nrun: envtest\nrun: envtest\nexit: 0\n", 3, "given twice (first on line 2)"),
            ("console: yes\nconsole: no\n== a\nrun: envtest\nexit: 0\n", 2, "given twice (first on line 1)"),
            ("== a\nrun: envtest\nexit: 256\n", 3, "0 to 255"),
            ("== a\nrun: envtest\nexit: -1\n", 3, "0 to 255"),
            ("== a\nrun: envtest\nexit: x\n", 3, "0 to 255"),
            ("== a\nrun:\nexit: 0\n", 2, "program's name"),
            ("== a\nrun: c:\\envtest\nexit: 0\n", 2, "program's name"),
            ("== a\nrun: envtest €\nexit: 0\n", 2, "not in code page 437"),
            ("== a\nrun: envtest\nexit: 0\nenv: =x\n", 4, "NAME=value"),
            ("== a\nrun: envtest\nexit: 0\nenv: PCSCREEN=x\n", 4, "set by the runner"),
            ("== a\nrun: envtest\nexit: 0\nconsole: maybe\n", 4, "yes, no"),
            ("== a\nrun: envtest\nexit: 0\ntarget: unix\n", 4, "all, posix, dos"),
            ("== a\nrun: envtest\nexit: 0\ndos-differs: why\n", 4, "belongs to a case of `target: posix`"),
            ("== a\nrun: envtest\nexit: 0\nstderr: some\n", 4, "any, empty"),
            ("== a\nrun: envtest\nexit: 0\nunchanged: cursor\n", 4, "screen"),
            ("== a\nrun: envtest\nexit: 0\nstdout:\nstdout-hex: 41\n", 5, "not both"),
            ("== a\nrun: envtest\nexit: 0\nstdout-hex: 4\n", 4, "pairs of hex digits"),
            ("== a\nrun: envtest\nexit: 0\nstdout-hex: zz\n", 4, "pairs of hex digits"),
            ("== a\nrun: envtest\nexit: 0\nscreen: put 1 1 x --screen y\n", 4, "leave out --screen"),
            ("== a\nrun: envtest\nexit: 0\nscreen:\n", 4, "needs a pcscreen command"),
            ("== a\nrun: envtest\nexit: 0\ntext: 1 1\n", 4, "needs its rows"),
            ("== a\nrun: envtest\nexit: 0\ntext: 1\n|x|\n", 4, "LINE COLUMN"),
            ("== a\nrun: envtest\nexit: 0\ntext: 1 1 pg 1\n|x|\n", 4, "LINE COLUMN"),
            ("== a\nrun: envtest\nexit: 0\ntext: 0 1\n|x|\n", 4, "count from 1"),
            ("== a\nrun: envtest\nexit: 0\ntext: 1 1 page 8\n|x|\n", 4, "pages are 0 to 7"),
            ("== a\nrun: envtest\nexit: 0\ntext: 1 1\n|x|\n|y\n", 6, "between two bars"),
            ("== a\nrun: envtest\nexit: 0\ntext: 1 1\n|\n", 5, "between two bars"),
            ("== a\nrun: envtest\nexit: 0\nattrs: 1 1\n|1F0|\n", 5, "two hex digits per cell"),
            ("== a\nrun: envtest\nexit: 0\nattrs: 1 1\n|1G|\n", 5, "two hex digits per cell"),
            ("== a\nrun: envtest\nexit: 0\ncursor: 1 x\n", 4, "LINE COLUMN"),
            ("== a\nrun: envtest\nexit: 0\nfile: ../x = -\n", 4, "relative path"),
            ("== a\nrun: envtest\nexit: 0\nfile: /x = -\n", 4, "relative path"),
            ("== a\nrun: envtest\nexit: 0\nfile: a\\b = -\n", 4, "relative path"),
            ("== a\nrun: envtest\nexit: 0\nfile: x = nosuch/file.txt\n", 4, "no file"),
            ("== a\nrun: envtest\nexit: 0\nfile: d/ = run_cases.py\n", 4, "directory is made empty"),
            ("== a\nrun: envtest\nexit: 0\nfile: x = -\nfile: x/ = -\n", 5, "x/ given twice"),
            ("== a\nrun: envtest\nexit: 0\nfile: x = -\n| a\n", 4, "takes no block"),
            ("== a\nrun: envtest\nexit: 0\nfile: x =\n", 4, "needs the source"),
        ]
        for text, line, message in table:
            with self.subTest(text=text):
                cases, errors = parse_text(text, FILE, TESTS_DIR)
                self.assertTrue(errors, "no error reported")
                found = [e for e in errors if message in e.message]
                self.assertTrue(found, [str(e) for e in errors])
                self.assertEqual(str(found[0]), f"t.cases:{line}: {found[0].message}")
                self.assertEqual(cases, [])

    def test_case_names_are_unique(self):
        cases, errors = parse("== a\nrun: envtest\nexit: 0\n== a\nrun: envtest\nexit: 1\n")
        self.assertEqual([str(e) for e in errors], ["t.cases:4: case name used before, on line 1"])
        self.assertEqual([c.exit_code for c in cases], [0])

    def test_all_faults_of_a_file_are_reported(self):
        _, errors = parse("== a\nrun: envtest\nexit: x\n== b\nexit: 0\nbogus: 1\n")
        self.assertEqual([e.line for e in errors], [3, 4, 6])

    def test_an_error_in_one_case_keeps_the_good_ones(self):
        cases, errors = parse("== a\nrun: envtest\nexit: 0\n== b\nrun: envtest\nexit: x\n")
        self.assertEqual([c.name for c in cases], ["a"])
        self.assertEqual(len(errors), 1)


class FormatTest(unittest.TestCase):
    def test_a_full_case(self):
        case = parse_one("""\
            # a comment
            == envtest: all the keys
            run: envtest  a"b c"d "" ☺
            env: PATH=C:\\
            env: A=B=C
            env: PADDED= x  
            env: A=again
            env: NOEQUALS
            console: yes
            file: menu.txt
            | first
            |
            #   comments inside a block are skipped
            |   ┌┐
            file: data/ = -
            file: empty.txt = -
            screen: new --mode 1
            screen: put 1 1 "Hello world"
            exit: 9
            stdout:
            | Invalid keyword: x
            |
            stderr: any
            text: 3 10
            |┌────┐|
            |{│*2}{ *3}|  
            attrs: 1 2 page 1
            |1f{07*3}|
            cursor: 5 12
            cursor: 1 1 page 1
            unchanged: screen
            """)
        self.assertEqual(case.name, "envtest: all the keys")
        self.assertEqual((case.path, case.line, case.where), (FILE, 2, "t.cases:2"))
        self.assertEqual(case.program, "envtest")
        self.assertEqual(case.command_line, '  a"b c"d "" ☺')
        self.assertEqual(case.args, [b"ab cd", b"", b"\x01"])
        self.assertEqual(case.env, [(b"PATH", b"C:\\"), (b"A", b"B=C"), (b"PADDED", b" x  "),
                                    (b"A", b"again"), (b"NOEQUALS", None)])
        self.assertEqual(case.env_entries, [b"PATH=C:\\", b"A=B=C", b"PADDED= x  ", b"A=again", b"NOEQUALS"])
        self.assertEqual(case.env_lines, [4, 5, 6, 7, 8])
        self.assertTrue(case.console)
        self.assertEqual([(f.name, f.source, f.data, f.is_dir) for f in case.files],
                         [("menu.txt", None, b"first\n\n  \xda\xbf\n", False),
                          ("data/", None, b"", True), ("empty.txt", None, b"", False)])
        self.assertEqual(case.screen, [[b"new", b"--mode", b"1"], [b"put", b"1", b"1", b"Hello world"]])
        self.assertEqual(case.exit_code, 9)
        self.assertEqual(case.stdout, b"Invalid keyword: x\n\n")
        self.assertTrue(case.stderr_any)
        self.assertEqual([(t.line, t.column, t.page, t.rows, t.source_line) for t in case.text],
                         [(3, 10, 0, ["┌────┐", "││   "], 24)])
        self.assertEqual([(t.line, t.column, t.page, t.rows) for t in case.attrs],
                         [(1, 2, 1, ["1F070707"])])
        self.assertEqual([(c.line, c.column, c.page) for c in case.cursor], [(5, 12, 0), (1, 1, 1)])
        self.assertTrue(case.unchanged_screen)
        self.assertEqual(case.target, "all")

    def test_the_plain_defaults(self):
        case = parse_one("== a\nrun: envtest\nexit: 2\n")
        self.assertEqual((case.args, case.command_line), ([], ""))
        self.assertEqual(case.env, [])
        self.assertFalse(case.console)
        self.assertEqual(case.screen, [])
        self.assertIsNone(case.stdout)
        self.assertFalse(case.stderr_any)
        self.assertFalse(case.checks_screen)

    def test_stdout_without_block_is_nothing_and_hex_is_exact(self):
        cases, _ = parse("== a\nrun: envtest\nexit: 0\nstdout:\n== b\nrun: envtest\nexit: 0\n"
                         "stdout-hex: 41 42 0d0a 00\n")
        self.assertEqual([c.stdout for c in cases], [b"", b"AB\r\n\x00"])

    def test_file_defaults(self):
        cases, errors = parse("""\
            env: PATH=C:\\
            env: COMSPEC=C:\\COMMAND.COM
            console: yes
            stdout:
            | default
            screen: cursor 5 5
            file: a.txt = -

            == takes the defaults
            run: envtest
            exit: 0

            == replaces env and stdout, keeps the rest
            run: envtest
            env: ONLY=1
            stdout-hex: 41
            exit: 0

            == replaces console, adds to screen and files
            run: envtest
            console: no
            screen: new --mode 1
            file: b.txt = -
            exit: 0
            """)
        self.assertEqual(errors, [])
        first, second, third = cases
        self.assertEqual(first.env, [(b"PATH", b"C:\\"), (b"COMSPEC", b"C:\\COMMAND.COM")])
        self.assertTrue(first.console)
        self.assertEqual(first.stdout, b"default\n")
        self.assertEqual(first.screen, [[b"cursor", b"5", b"5"]])
        self.assertEqual(second.env, [(b"ONLY", b"1")])
        self.assertEqual(second.stdout, b"A")
        self.assertTrue(second.console)
        self.assertFalse(third.console)
        self.assertEqual(third.screen, [[b"cursor", b"5", b"5"], [b"new", b"--mode", b"1"]])
        self.assertEqual([f.name for f in first.files], ["a.txt"])
        self.assertEqual([f.name for f in third.files], ["a.txt", "b.txt"])
        self.assertEqual(third.env, first.env)

    def test_file_sources_are_found_under_the_data_root(self):
        with tempfile.TemporaryDirectory() as tmp:
            (Path(tmp) / "data").mkdir()
            (Path(tmp) / "data" / "menu.txt").write_bytes(b"x")
            case = parse_one("== a\nrun: scrshow menu.txt\nexit: 0\nfile: menu.txt = data/menu.txt\n",
                             Path(tmp))
            self.assertEqual(case.files[0].source, Path(tmp) / "data" / "menu.txt")

    def test_a_file_printed_by_a_script(self):
        with tempfile.TemporaryDirectory() as tmp:
            (Path(tmp) / "data").mkdir()
            (Path(tmp) / "data" / "made.py").write_text("import sys\nsys.stdout.write('ab\\n' * 3)\n")
            case = parse_one("== a\nrun: scrshow made.txt\nexit: 0\nfile: made.txt = printed by data/made.py\n",
                             Path(tmp))
            self.assertEqual((case.files[0].source, case.files[0].data), (None, b"ab\n" * 3))
            (Path(tmp) / "data" / "broken.py").write_text("raise SystemExit('no room')\n")
            cases, errors = parse_text("== a\nrun: scrshow b.txt\nexit: 0\nfile: b.txt = printed by data/broken.py\n",
                                       Path("t.cases"), Path(tmp))
            self.assertEqual(cases, [])
            self.assertIn("failed with exit code 1: no room", str(errors[0]))

    def test_blanks_around_values(self):
        case = parse_one("== a\nrun:   envtest x  \nexit:\t1 \nconsole: yes \nenv: A= b \n")
        self.assertEqual((case.command_line, case.exit_code, case.console), (" x", 1, True))
        self.assertEqual(case.env, [(b"A", b" b ")])

    def test_crlf_files_read_the_same(self):
        case = parse_one("== a\r\nrun: envtest x\r\nexit: 1\r\nstdout:\r\n| m\r\n")
        self.assertEqual((case.args, case.stdout), ([b"x"], b"m\n"))

    def test_repeats(self):
        table = [
            ("{A*3}", "AAA"),
            ("x{ *2}y", "x  y"),
            ("{1F*2}{07*1}", "1F1F07"),
            ("{─*0}", ""),
            ("{{*1}", "{"),
            ("{**2}", "**"),
            ("{x}", "{x}"),
            ("{x*}", "{x*}"),
            ("a{b*2}c{d*2}", "abbcdd"),
        ]
        for text, expanded in table:
            with self.subTest(text=text):
                self.assertEqual(expand_repeats(text), expanded)

    def test_a_command_line_of_126_characters_fits_dos(self):
        case = parse_one("== a\nrun: envtest " + "x" * 125 + "\nexit: 0\n")
        self.assertEqual(len(case.command_line), 126)


def same_case(case):
    """What a case asks, without where it is written."""
    return {key: value for key, value in vars(case).items()
            if key not in ("line", "key_lines", "env_lines")} | {
        "text": [(c.line, c.column, c.page, c.rows) for c in case.text],
        "attrs": [(c.line, c.column, c.page, c.rows) for c in case.attrs],
        "cursor": [(c.line, c.column, c.page) for c in case.cursor],
        "files": [(f.name, f.source, f.data) for f in case.files]}


class TableFormTest(unittest.TestCase):
    def test_rows_make_the_cases_written_out(self):
        table, errors = parse("""\
            screen: cursor 3 3
            stdout:

            === colours
            file: a.txt = -
            exit: 0
            attrs: 1 1
            |{<attr>*4}|
            |<attr>07|
            cursor: 1 1
            rows:
            | name      | run                  | exit | stdout        | attr |
            # a comment between rows
            | plain     | scrcolor             | -    |               | 07   |
            | coloured  | scrcolor  COLORS 1 2 | 2    | Bad{ *1}      | 21   |
            | hex       | scrcolor "a  b"      | 9    | {|*1}x{-*1}   | {1f*1} |
            """)
        self.assertEqual(errors, [])
        written, errors = parse("""\
            screen: cursor 3 3
            stdout:

            == plain
            file: a.txt = -
            run: scrcolor
            exit: 0
            attrs: 1 1
            |{07*4}|
            |0707|
            cursor: 1 1

            == coloured
            file: a.txt = -
            run: scrcolor  COLORS 1 2
            exit: 2
            stdout:
            | Bad 
            attrs: 1 1
            |{21*4}|
            |2107|
            cursor: 1 1

            == hex
            file: a.txt = -
            run: scrcolor "a  b"
            exit: 9
            stdout:
            | |x-
            attrs: 1 1
            |{1F*4}|
            |1F07|
            cursor: 1 1
            """)
        self.assertEqual(errors, [])
        self.assertEqual([same_case(c) for c in table], [same_case(c) for c in written])
        # Each row is its own case, named by its row for the failure report.
        self.assertEqual([(c.name, c.line) for c in table], [("plain", 14), ("coloured", 15), ("hex", 16)])
        self.assertEqual(table[1].stdout, b"Bad \n")
        self.assertEqual(table[1].command_line, "  COLORS 1 2")

    def test_left_out_and_empty(self):
        """`-` leaves a key out: the table's or the file's value holds, and
        with none the thing is not checked.  An empty cell gives the key
        with nothing: for stdout, no output at all."""
        cases, errors = parse("""\
            env: PATH=C:\\
            console: yes

            === t
            stdout:
            | shared
            rows:
            | name  | run          | exit | stdout | env     | console |
            | left  | envtest      | 0    | -      | -       | -       |
            | empty | envtest      | 0    |        | A=1     | no      |
            | given | envtest x    | 1    | mine   | B=2     | yes     |

            === u
            rows:
            | name      | run     | exit | stdout |
            | unchecked | envtest | 0    | -      |
            """)
        self.assertEqual(errors, [])
        left, empty, given, unchecked = cases
        self.assertEqual((left.stdout, left.env, left.console), (b"shared\n", [(b"PATH", b"C:\\")], True))
        self.assertEqual((empty.stdout, empty.env, empty.console), (b"", [(b"A", b"1")], False))
        self.assertEqual((given.stdout, given.env, given.console), (b"mine\n", [(b"B", b"2")], True))
        self.assertIsNone(unchecked.stdout)

    def test_shared_keys_come_between_the_defaults_and_the_row(self):
        case = parse_one("""\
            screen: new --attr 1F
            cursor: 2 2
            target: dos

            === t
            screen: put 1 1 <word>
            cursor: 3 3
            target: posix
            rows:
            | name | run                | exit | cursor | word  |
            | a    | scrfind <word>     | 0    | 4 4    | hello |
            """)
        self.assertEqual(case.screen, [[b"new", b"--attr", b"1F"], [b"put", b"1", b"1", b"hello"]])
        self.assertEqual([(c.line, c.column) for c in case.cursor], [(2, 2), (3, 3), (4, 4)])
        self.assertEqual(case.target, "posix")
        # A cell is a value: `<word>` stands for a column only in the table's keys.
        self.assertEqual(case.command_line, " <word>")

    def test_faults(self):
        head = "=== t\nexit: 0\n"
        table = [
            # (file text, line, part of the message)
            ("===\nrows:\n| name | run |\n| a | envtest |\n", 1, "needs a title"),
            ("=== t\nexit: 0\n", 1, "a table needs `rows:`"),
            (head + "rows:\n| name | run |\n", 3, "at least one row"),
            (head + "rows: x\n| name | run |\n| a | envtest |\n", 3, "takes no value"),
            (head + "rows:\n| run |\n| envtest |\n", 4, "`name` column"),
            (head + "rows:\n| name | run | run |\n| a | envtest | envtest |\n", 4, "`run` given twice"),
            (head + "rows:\n| name | Run |\n| a | envtest |\n", 4, "no column name"),
            (head + "rows:\n| name | text |\n| a | x |\n", 4, "`text:` takes a block"),
            (head + "rows:\n| name | run | attr |\n| a | envtest | 1F |\n", 4, "no `<attr>`"),
            (head + "rows:\n| name | run \n| a | envtest |\n", 4, "cells between bars"),
            (head + "rows:\n| name | run |\n| a | envtest | 0 |\n", 5, "3 cells, the header row 2"),
            (head + "rows:\n| name | run |\n| a | envtest\n", 5, "cells between bars"),
            (head + "rows:\n| name | run |\n| - | envtest |\n", 5, "needs its case's name"),
            (head + "rows:\n| name | run |\n| | envtest |\n", 5, "needs its case's name"),
            ("=== t\nrun: envtest <v>\nrows:\n| name | exit | v |\n| a | 0 | - |\n", 5, "needs a value in every row"),
            (head + "rows:\n| name | run |\n| a | envtest |\n| b | c:\\x |\n", 6, "program's name"),
            (head + "rows:\n| name | run | exit |\n| a | envtest | x |\n", 5, "0 to 255"),
            (head + "rows:\n| name | exit |\n| a | 0 |\n", 5, "no `run:`"),
            ("=== t\nrun: envtest\nexit: <code>\nrows:\n| name | code |\n| a | 0 |\n| b | x |\n", 3,
             "0 to 255 (in the row on line 7)"),
            (head + "rows:\n| name | run |\n| a | envtest |\n== a\nrun: envtest\nexit: 0\n", 6,
             "case name used before, on line 5"),
            ("== a\nrun: envtest\nexit: 0\nrows:\n| name |\n", 4, "`rows:` belongs to a table"),
            ("rows:\n| name |\n== a\nrun: envtest\nexit: 0\n", 1, "`rows:` belongs to a table"),
        ]
        for text, line, message in table:
            with self.subTest(text=text):
                cases, errors = parse_text(text, FILE, TESTS_DIR)
                found = [e for e in errors if message in e.message]
                self.assertTrue(found, [str(e) for e in errors])
                self.assertEqual(str(found[0]), f"t.cases:{line}: {found[0].message}")

    def test_a_fault_of_the_shared_keys_is_told_once(self):
        cases, errors = parse("=== t\nexit: x\nrows:\n| name | run |\n| a | envtest |\n| b | envtest |\n")
        self.assertEqual([str(e) for e in errors], ["t.cases:2: `exit:` is a number from 0 to 255"])
        self.assertEqual(cases, [])

    def test_a_faulty_row_loses_only_itself(self):
        cases, errors = parse("=== t\nexit: 0\nrows:\n| name | run |\n| a | envtest |\n| b |\n| c | envtest |\n")
        self.assertEqual([e.line for e in errors], [6])
        self.assertEqual([c.name for c in cases], ["a", "c"])


class CheckListTest(unittest.TestCase):
    def test_every_check_is_counted_once(self):
        cases, errors = parse("""\
            == screen
            run: scrshow a
            exit: 0
            stderr: any
            text: 1 1
            |ab|
            |cd|
            attrs: 2 1 page 1
            |1F|
            cursor: 1 1
            cursor: 2 2 page 1
            unchanged: screen

            == output
            run: envtest
            exit: 9
            stdout:
            | Missing
            """)
        self.assertEqual(errors, [])
        self.assertEqual([text for _, text in check_lines(cases[0])], [
            "exit 0", "text page 0 line 1 column 1 |ab|", "text page 0 line 2 column 1 |cd|",
            "attrs page 1 line 2 column 1 |1F|", "cursor page 0 1 1", "cursor page 1 2 2", "unchanged screen"])
        self.assertEqual(count_line("t.cases", cases),
                         "t.cases: 2 cases, 10 checks (exit 2, stdout 1, stderr 1, text 2, attrs 1, cursor 2, "
                         "unchanged 1)")

    def test_the_listing_shows_the_screen_from_its_last_new(self):
        case = parse_one("screen: put 1 1 x\n== a\nscreen: new --mode 1\nscreen: put 2 2 y\nrun: envtest  a\nexit: 0\n")
        self.assertEqual(listing([case], TESTS_DIR), [
            "== a", "  target all", "  run envtest [  a]", "  console no",
            '  screen "new" "--mode" "1"', '  screen "put" "2" "2" "y"', "  check exit 0", "  check stderr empty"])

    def test_the_command_counts_without_running(self):
        with tempfile.TemporaryDirectory() as tmp:
            cases = Path(tmp) / "t.cases"
            cases.write_text("=== t\nexit: 0\nrows:\n| name | run |\n| a | nosuch |\n| b | nosuch |\n")
            proc = subprocess.run([sys.executable, str(TESTS_DIR / "run_cases.py"), "--bin", tmp, "--count",
                                   str(cases)], capture_output=True, text=True)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        self.assertEqual(proc.stdout, "t.cases: 2 cases, 4 checks (exit 2, stdout 0, stderr 2, text 0, attrs 0, "
                                      "cursor 0, unchanged 0)\n")


class DosLimitsTest(unittest.TestCase):
    def test_what_dos_cannot_run(self):
        table = [
            # (keys, [(line, part of the reason)])
            ("run: envtest " + "x" * 125, []),
            ("run: envtest " + "x" * 126, [(2, "127 characters; DOS takes at most 126")]),
            ("run: envtest a>b", [(2, "redirections")]),
            ("run: envtest a<b", [(2, "redirections")]),
            ('run: envtest "a|b"', [(2, "redirections")]),
            ("run: envtest %PATH%\nenv: PATH=C:\\\nenv: A=%", []),
            ("run: envtest\nenv: A=1\nenv: Path=x", [(4, "upper-cases the name Path")]),
            ("run: envtest\nenv: EMPTY=", [(3, "empty value removes EMPTY")]),
            ("run: envtest\nenv: A=1\nenv: A=2", [(4, "one entry per name; A comes twice")]),
            ("run: envtest\nenv: A=1\nenv: a=2", [(4, "a comes twice"), (4, "upper-cases the name a")]),
            ("run: envtest\nenv: NOEQUALS", [(3, "no =")]),
            ("run: envtest\nfile: menu.txt = -\nfile: SUB/A.B = -\nfile: d/ = -", []),
            ("run: envtest\nfile: longname.text = -", [(3, "longname.text is not a DOS 8.3 file name")]),
            ("run: envtest\nfile: directory/a = -", [(3, "directory is not a DOS 8.3")]),
            ("run: envtest\nfile: a.b.c = -", [(3, "not a DOS 8.3")]),
        ]
        for keys, wanted in table:
            with self.subTest(keys=keys):
                case = parse_one("== a\n" + keys + "\nexit: 0\n")
                problems = dos_problems(case)
                self.assertEqual(len(problems), len(wanted), problems)
                for (line, reason), (want_line, want_reason) in zip(problems, wanted):
                    self.assertEqual(line, want_line)
                    self.assertIn(want_reason, reason)

    def test_dos_cases_that_dos_cannot_run_fail_unrun(self):
        class Recorder(Target):
            name = "dos"

            def __init__(self):
                self.given = []

            def run_cases(self, cases):
                self.given = [c.name for c in cases]
                return [Result(exit_code=0) for _ in cases]

        cases, _ = parse("== a\nrun: envtest\nexit: 0\n== b\nrun: envtest\nenv: lower=1\nexit: 0\n"
                         "== c\nrun: envtest\nexit: 0\n")
        target = Recorder()
        results = run_cases.run_on(target, cases)
        self.assertEqual(target.given, ["a", "c"])
        self.assertEqual([r.exit_code for r in results], [0, None, 0])
        self.assertIn("DOS cannot run this case (line 6: DOS SET upper-cases the name lower)", results[1].error)


class FakeView:
    def __init__(self, text=None, attrs=None, cursors=None):
        self._text, self._attrs, self._cursors = text or {}, attrs or {}, cursors or {}

    def text(self, page):
        return self._text[page]

    def attrs(self, page):
        return self._attrs[page]

    def cursor(self, page):
        return self._cursors[page]


class FakeScreen:
    def __init__(self, view):
        self._view = view

    @contextlib.contextmanager
    def view(self, image):
        yield self._view


def image(cursor=(0, 0), cells=()):
    """A blank 80x25 screen image; cells are (offset in memory, char)."""
    data = bytearray(b"PCSCREEN" + bytes([1, 3, 80, 25]) + (4096).to_bytes(2, "little") + b"\0\0")
    data += bytes(16) + b" \x07" * 16384
    data[16], data[17] = cursor
    for offset, char in cells:
        data[32 + offset] = char
    return bytes(data)


class CheckTest(unittest.TestCase):
    SCREEN = FakeScreen(FakeView(
        text={0: ["Hello world" + " " * 69] + [" " * 80] * 24, 1: [" " * 80] * 25},
        attrs={0: ["1F" * 80] + ["07" * 80] * 24},
        cursors={0: (2, 1), 1: (1, 1)}))

    def problems(self, case_text, **result):
        case = parse_one(case_text)
        result.setdefault("exit_code", 0)
        result.setdefault("start_image", image())
        result.setdefault("end_image", image())
        return check_case(case, Result(**result), self.SCREEN)

    def test_passing(self):
        table = [
            ("exit: 0\n", {}),
            ("exit: 0\nstdout:\n| a\n|\n", {"stdout": b"a\n\n"}),
            ("exit: 0\nstderr: any\n", {"stderr": b"noise"}),
            ("exit: 0\n", {"stderr": None}),
            ("exit: 0\ntext: 1 1\n|Hello|\n", {}),
            ("exit: 0\ntext: 1 7\n|world{ *69}|\n|{ *74}|\n", {}),
            ("exit: 0\ntext: 25 1 page 1\n|{ *80}|\n", {}),
            ("exit: 0\nattrs: 1 79\n|1f1F|\n|0707|\n", {}),
            ("exit: 0\ncursor: 2 1\ncursor: 1 1 page 1\n", {}),
            ("exit: 0\nunchanged: screen\n", {}),
        ]
        for keys, result in table:
            with self.subTest(keys=keys):
                self.assertEqual(self.problems("== a\nrun: envtest\n" + keys, **result), [])

    def test_failing(self):
        table = [
            # (keys, result, lines that must be among the problems)
            ("exit: 1\n", {}, ["exit code 0, expected 1"]),
            ("exit: 0\n", {"exit_code": None, "error": "timed out after 10 s"}, ["timed out after 10 s"]),
            ("exit: 0\nstdout:\n", {"error": "killed by signal SIGSEGV", "exit_code": None, "stdout": b"par"},
             ["killed by signal SIGSEGV", "standard output:", "  | par   (no newline at the end)"]),
            ("exit: 0\nstdout:\n| a\n", {"stdout": b"b\r\n"},
             ["standard output differs; expected:", "  | a", "actual:", "  | b\\r"]),
            ("exit: 0\nstdout:\n", {"stdout": b"x"}, ["  (nothing)", "  | x   (no newline at the end)"]),
            ("exit: 0\n", {"stderr": b"oops\n"}, ["standard error was not empty:", "  oops"]),
            ("exit: 0\ntext: 1 1\n|Hellx|\n", {},
             ["text: 1 1 (line 4): 1 of 1 rows differ", "  line 1: expected |Hellx|",
              "            actual |Hello|", "                        ^ column 5"]),
            ("exit: 0\ntext: 1 78\n|   x|\n", {},
             ["  line 1: expected |   x|", "            actual |   |   (the row ends early)"]),
            ("exit: 0\ntext: 25 1\n|{ *80}|\n|x|\n", {},
             ["text: 25 1 (line 4): 1 of 2 rows differ", "  line 26: beyond the screen, which has 25 lines"]),
            ("exit: 0\nattrs: 1 2\n|1F1E|\n", {},
             ["  line 1: expected |1F1E|", "            actual |1F1F|", "                      ^ column 3"]),
            ("exit: 0\ncursor: 1 1\n", {}, ["cursor: 2 1, expected 1 1"]),
            ("exit: 0\ncursor: 2 2 page 1\n", {}, ["cursor page 1: 1 1, expected 2 2"]),
            ("exit: 0\nunchanged: screen\n", {"end_image": image(cursor=(3, 1), cells=[(0, 65), (162, 66)])},
             ["the screen changed: cursor of page 0 1 1 -> 2 4; 2 cells changed, "
              "the first at line 1 column 1 of page 0"]),
            ("exit: 0\ncursor: 1 1\n", {"end_image": None}, ["no screen image after the run"]),
        ]
        for keys, result, wanted in table:
            with self.subTest(keys=keys, result=result):
                problems = self.problems("== a\nrun: envtest\n" + keys, **result)
                for line in wanted:
                    self.assertIn(line, problems)

    def test_long_outputs_are_shown_as_a_diff(self):
        want = "".join(f"| line {i}\n" for i in range(10))
        problems = self.problems("== a\nrun: envtest\nexit: 0\nstdout:\n" + want,
                                 stdout=b"".join(b"line %d\n" % i for i in range(10) if i != 5))
        self.assertIn("  -| line 5", problems)
        self.assertNotIn("  -| line 0", problems)


def write_script(path: Path, body: str) -> None:
    path.write_text(f"#!{sys.executable}\n" + textwrap.dedent(body))
    path.chmod(0o755)


# A stand-in for pcscreen: `new` starts the image with the words of its
# command line, every further command appends them.
FAKE_PCSCREEN = """\
    import sys
    args = sys.argv[1:]
    at = args.index("--screen")
    image = args[at + 1]
    del args[at:at + 2]
    if args[0] == "fail":
        print("bad set-up", file=sys.stderr)
        sys.exit(2)
    if args == ["cursor", "--page", "2"]:
        print("3 4")
        sys.exit(0)
    if args[0] in ("text", "attrs"):
        print(" ".join(args))
        print(open(image).read(), end="")
        sys.exit(0)
    with open(image, "wb" if args[0] == "new" else "ab") as f:
        f.write(repr(args).encode() + b"\\n")
    """

# A stand-in program: tells what it was given as JSON and ends as asked.
FAKE_PROGRAM = """\
    import json, os, signal, sys
    files = {}
    for top, dirs, names in os.walk("."):
        for d in dirs:
            files[os.path.join(top, d) + "/"] = None
        for n in names:
            files[os.path.join(top, n)] = open(os.path.join(top, n), "rb").read().hex()
    # The environment as the program was started with it, before the
    # interpreter's own start-up adds to it.
    with open("/proc/self/environ", "rb") as f:
        env = [entry.decode().split("=", 1) for entry in f.read().split(b"\\0") if entry]
    report = {"argv": [os.fsencode(a).hex() for a in sys.argv[1:]], "env": env,
              "files": files, "stdin": sys.stdin.read()}
    if os.environ.get("ACTION") == "kill":
        os.kill(os.getpid(), signal.SIGKILL)
    if os.environ.get("ACTION") == "screen":
        with open(os.environ["PCSCREEN"], "ab") as f:
            f.write(b"painted\\n")
    print(json.dumps(report))
    print("to stderr", file=sys.stderr)
    sys.exit(int(os.environ.get("EXIT", "0")))
    """


class PosixTargetTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.bin = Path(cls.tmp.name) / "bin"
        cls.bin.mkdir()
        write_script(cls.bin / "pcscreen", FAKE_PCSCREEN)
        write_script(cls.bin / "fake", FAKE_PROGRAM)
        cls.target = PosixTarget(cls.bin, Pcscreen(cls.bin / "pcscreen"), jobs=4)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def run_text(self, text):
        cases, errors = parse(text)
        self.assertEqual(errors, [])
        return self.target.run_cases(cases)

    def test_what_the_program_is_given(self):
        [result] = self.run_text("""\
            == a
            run: fake  one "two  words" "" ☺
            env: ZED=1
            env: ALPHA=a=b
            env: EXIT=7
            file: sub/in.txt
            | hi
            file: empty/ = -
            file: run.py = run_cases.py
            exit: 7
            """)
        self.assertIsNone(result.error)
        self.assertEqual(result.exit_code, 7)
        self.assertEqual(result.stderr, b"to stderr\n")
        report = json.loads(result.stdout)
        self.assertEqual([bytes.fromhex(a) for a in report["argv"]], [b"one", b"two  words", b"", b"\x01"])
        names = [k for k, _ in report["env"]]
        self.assertEqual(names, ["ZED", "ALPHA", "EXIT", "PCSCREEN", "PCSCREEN_CONSOLE"])
        env = dict(report["env"])
        self.assertEqual((env["ALPHA"], env["PCSCREEN_CONSOLE"]), ("a=b", "0"))
        self.assertTrue(env["PCSCREEN"].endswith("/screen.img"))
        self.assertEqual(report["files"], {
            "./sub/": None, "./empty/": None, "./sub/in.txt": b"hi\n".hex(),
            "./run.py": (TESTS_DIR / "run_cases.py").read_bytes().hex()})
        self.assertEqual(report["stdin"], "")

    def test_environments_that_no_mapping_holds(self):
        [result] = self.run_text("""\
            == a
            run: fake x "y z"
            env: TWICE=first
            env: NOEQUALS
            env: TWICE=second
            env: EXIT=4
            exit: 4
            """)
        self.assertIsNone(result.error)
        self.assertEqual(result.exit_code, 4)
        report = json.loads(result.stdout)
        self.assertEqual([bytes.fromhex(a) for a in report["argv"]], [b"x", b"y z"])
        self.assertEqual(report["env"][:4], [["TWICE", "first"], ["NOEQUALS"], ["TWICE", "second"], ["EXIT", "4"]])
        self.assertEqual([e[0] for e in report["env"][4:]], ["PCSCREEN", "PCSCREEN_CONSOLE"])

    def test_a_locale_for_every_case_but_those_that_name_one(self):
        target = PosixTarget(self.bin, Pcscreen(self.bin / "pcscreen"), locale="C.UTF-8")
        cases, errors = parse("""\
            == none of its own
            run: fake
            env: ZED=1
            exit: 0

            == its own LANG
            run: fake
            env: LANG=C
            exit: 0

            == its own LC_ALL
            run: fake
            env: LC_ALL=C
            exit: 0
            """)
        self.assertEqual(errors, [])
        given = [[k for k, _ in json.loads(result.stdout)["env"]] for result in target.run_cases(cases)]
        self.assertEqual(given, [["ZED", "LANG", "PCSCREEN", "PCSCREEN_CONSOLE"],
                                 ["LANG", "PCSCREEN", "PCSCREEN_CONSOLE"],
                                 ["LC_ALL", "PCSCREEN", "PCSCREEN_CONSOLE"]])
        self.assertEqual(json.loads(target.run_cases(cases[:1])[0].stdout)["env"][1], ["LANG", "C.UTF-8"])

    def test_the_screen_is_set_up_in_order_and_kept_before_and_after(self):
        console, plain, own_new = self.run_text("""\
            env: ACTION=screen

            == console
            run: fake
            console: yes
            screen: put 1 1 "a b"
            screen: cursor 2 3
            exit: 0

            == redirected
            run: fake
            exit: 0

            == own new
            run: fake
            screen: new --mode 1
            exit: 0
            """)
        self.assertEqual(console.start_image, b"['new']\n['put', '1', '1', 'a b']\n['cursor', '2', '3']\n")
        self.assertEqual(console.end_image, console.start_image + b"painted\n")
        self.assertEqual(dict(json.loads(console.stdout)["env"])["PCSCREEN_CONSOLE"], "1")
        self.assertEqual(plain.start_image, b"['new']\n")
        self.assertEqual(own_new.start_image, b"['new', '--mode', '1']\n")

    def test_the_screen_is_read_page_by_page(self):
        with self.target.screen.view(b"image bytes\n") as view:
            self.assertEqual(view.text(0), ["text --page 0", "image bytes"])
            self.assertEqual(view.attrs(1), ["ATTRS --PAGE 1", "IMAGE BYTES"])
            self.assertEqual(view.cursor(2), (3, 4))

    def test_runs_that_do_not_end_well(self):
        killed, missing, bad_setup = self.run_text("""\
            == killed
            run: fake
            env: ACTION=kill
            exit: 0

            == missing
            run: nosuch
            exit: 0

            == bad set-up
            run: fake
            screen: fail now
            exit: 0
            """)
        self.assertEqual((killed.exit_code, killed.error), (None, "killed by signal SIGKILL"))
        self.assertIsNone(missing.exit_code)
        self.assertEqual(missing.error, f"no program {self.bin / 'nosuch'}")
        self.assertIsNone(bad_setup.exit_code)
        self.assertIn("setting up the screen: pcscreen fail now: exit code 2: bad set-up", bad_setup.error)

    def test_the_command(self):
        cases = Path(self.tmp.name) / "mixed.cases"
        cases.write_text(textwrap.dedent("""\
            == passes
            run: fake
            exit: 0
            stderr: any

            == fails
            run: fake
            exit: 3

            == dos only
            target: dos
            dos-differs: shows the skip count
            run: fake
            exit: 0
            """))
        table = [
            ([], 1, ["FAIL " + str(cases) + ":6: fails", "    exit code 0, expected 3",
                     "1 passed, 1 failed, 1 skipped"]),
            (["-k", "pass"], 0, ["1 passed, 0 failed"]),
            (["-k", "nothing"], 0, ["0 passed, 0 failed"]),
        ]
        for extra, code, lines in table:
            with self.subTest(extra=extra):
                proc = subprocess.run([sys.executable, str(TESTS_DIR / "run_cases.py"), "--bin", str(self.bin),
                                       *extra, str(cases)], capture_output=True, text=True)
                self.assertEqual(proc.returncode, code, proc.stdout + proc.stderr)
                out = proc.stdout.splitlines()
                for line in lines:
                    self.assertIn(line, out)
                self.assertEqual(out[-1], lines[-1])

    def test_the_command_refuses_faulty_files(self):
        cases = Path(self.tmp.name) / "bad.cases"
        cases.write_text("== a\nrun: fake\nexit: 0\nwhat: 1\n")
        proc = subprocess.run([sys.executable, str(TESTS_DIR / "run_cases.py"), "--bin", str(self.bin),
                               str(cases)], capture_output=True, text=True)
        self.assertEqual(proc.returncode, 2)
        self.assertEqual(proc.stdout.splitlines(),
                         [f"{cases}:4: unknown key `what`", "1 format error(s); nothing was run"])


if __name__ == "__main__":
    unittest.main()
