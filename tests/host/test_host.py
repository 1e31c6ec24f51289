"""The console host (pcscreen run) through a real pseudo-terminal.

Each test starts pcscreen run on a fresh pty of its own, as a user's
terminal would, and looks at the screen image afterwards with pcscreen.
The pty is 100x30 and the locale C unless --size and --locale say
otherwise (ctest runs both ways: 100x30 in C, 80x24 in C.UTF-8).

    python3 tests/host/test_host.py --bin build/bin [--size 80x24] [--locale C.UTF-8]
"""

import argparse
import fcntl
import os
import random
import re
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

BIN = None
# The real terminal's size and the locale, unless a test says.
ROWS, COLUMNS = 30, 100
LOCALE = "C"


def set_size(fd, rows, columns):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


class Terminal:
    """A pty with a process on its slave side; collects what it shows."""

    def __init__(self, argv, env, rows=None, columns=None, preexec=None):
        rows = rows or ROWS
        columns = columns or COLUMNS
        self.master, slave = os.openpty()
        set_size(slave, rows, columns)

        def start():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            if preexec:
                preexec()
        self.process = subprocess.Popen(
            argv, stdin=slave, stdout=slave, stderr=slave, env=env,
            start_new_session=True, preexec_fn=start)
        os.close(slave)
        self.received = bytearray()

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.master], [], [], 0.02)
            if ready:
                try:
                    data = os.read(self.master, 65536)
                except OSError:
                    return
                if not data:
                    return
                self.received += data

    def wait_for(self, text, seconds=10):
        end = time.monotonic() + seconds
        while time.monotonic() < end and text not in self.received:
            self.pump(0.05)
        return text in self.received

    def send(self, data):
        os.write(self.master, data)

    def finish(self, seconds=20):
        end = time.monotonic() + seconds
        while self.process.poll() is None and time.monotonic() < end:
            self.pump(0.05)
        self.pump(0.1)
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
            raise AssertionError("the host did not end")
        os.close(self.master)
        return self.process.returncode


class HostCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.image = os.path.join(self.dir.name, "screen.img")
        self.env = {
            "PATH": BIN + os.pathsep + "/usr/bin:/bin",
            "HOME": self.dir.name,
            "TERM": "xterm-256color",
            "PCSCREEN": self.image,
            "LANG": LOCALE,
        }
        self.pcscreen("new")

    def tearDown(self):
        self.dir.cleanup()

    def pcscreen(self, *words):
        return subprocess.run([os.path.join(BIN, "pcscreen"), "--screen", self.image] + list(words),
                              capture_output=True, check=True, env=self.env).stdout

    def text(self):
        return self.pcscreen("text").decode("utf-8").split("\n")

    def attrs(self):
        return self.pcscreen("attrs").decode("ascii").split("\n")

    def raw_row(self, row):
        return self.pcscreen("text", "--raw").split(b"\n")[row]

    def host(self, script, **options):
        env = dict(self.env, **options.pop("env", {}))
        terminal = Terminal([os.path.join(BIN, "pcscreen"), "run", "--", "sh", "-c", script],
                            env, **options)
        return terminal

    def run_host(self, script, **options):
        terminal = self.host(script, **options)
        return terminal.finish(), terminal.received


class Ordering(HostCase):
    def test_echo_then_scrfind_finds_it(self):
        code, _ = self.run_host('echo Press any key; scrfind "Press any key"')
        self.assertEqual(code, 0)
        self.assertTrue(self.text()[0].startswith("Press any key"))

    def test_pcscreen_sees_all_before_it_too(self):
        code, _ = self.run_host('echo seen; pcscreen text | head -1 | grep -q seen')
        self.assertEqual(code, 0)

    def test_many_programs_in_a_row_see_all_before_them(self):
        code, _ = self.run_host(
            'i=0; while [ $i -lt 30 ]; do i=$((i+1)); echo "line $i"; '
            'scrfind "line $i" || exit 1; done')
        self.assertEqual(code, 0)

    def test_text_after_scrshow_lands_at_its_cursor(self):
        menu = os.path.join(self.dir.name, "menu.txt")
        with open(menu, "w") as f:
            f.write("one\ntwo\n")
        code, _ = self.run_host(
            'echo top; scrshow %s FROM 5 10 TO 8 30 NOCLEAR; echo after' % menu)
        self.assertEqual(code, 0)
        rows = self.text()
        self.assertTrue(rows[0].startswith("top"))
        self.assertEqual(rows[4][9:12], "one")
        self.assertEqual(rows[5][9:18], "twoafter ")

    def test_output_after_a_big_burst_is_in_order(self):
        code, _ = self.run_host(
            'i=0; while [ $i -lt 20000 ]; do i=$((i+1)); echo "filler $i"; done; '
            'echo last words; scrfind "last words" LINE 24')
        self.assertEqual(code, 0)

    def test_a_program_syncs_while_output_floods_in(self):
        """A job that keeps the terminal full: the run is answered as soon
        as the host has taken what came before it, not at its timeout."""
        elapsed = os.path.join(self.dir.name, "elapsed")
        code, _ = self.run_host(
            "yes flooding the terminal & sleep 0.3; "
            "s=$(date +%%s%%N); scrfind flooding; r=$?; e=$(date +%%s%%N); "
            "kill $!; echo $(( (e - s) / 1000000 )) > %s; exit $r" % elapsed)
        self.assertEqual(code, 0)
        with open(elapsed) as f:
            self.assertLess(int(f.read()), 1000)

    def test_program_output_goes_by_the_console_rules(self):
        code, _ = self.run_host('scrfind; echo shell')
        self.assertEqual(code, 0)
        rows = self.text()
        self.assertEqual(rows[0].rstrip(), "Missing text string")
        self.assertEqual(rows[1].rstrip(), "shell")


class Geometry(HostCase):
    def test_the_terminal_has_the_image_geometry_and_follows_it(self):
        code, _ = self.run_host('stty size; pcscreen new --mode 1; sleep 0.2; stty size')
        self.assertEqual(code, 0)
        rows = self.text()
        self.assertEqual(rows[0].rstrip(), "25 40")  # the new 40-column screen
        self.pcscreen("new")
        code, _ = self.run_host('stty size')
        self.assertEqual(self.text()[0].rstrip(), "25 80")


class Colours(HostCase):
    def test_sgr_colours_and_inverse_become_attributes(self):
        code, _ = self.run_host(
            r"printf '\033[31;44mA\033[1;32mB\033[0;7mC\033[0;94;103mD"
            r"\033[38;5;196mE\033[0;38;2;0;0;170mF\033[0;5mG\033[0mH'")
        self.assertEqual(code, 0)
        self.assertEqual(self.text()[0][:8], "ABCDEFGH")
        # red on blue, bright green on blue, inverse of white on black,
        # bright blue on brown, 256-colour red (nearest: dark red) on the
        # brown kept, 24-bit blue, blink, plain.
        self.assertEqual(self.attrs()[0][:16], "14" "1A" "70" "69" "64" "01" "87" "07")

    def test_default_colours_keep_the_cell_attribute(self):
        self.pcscreen("new", "--attr", "1F")
        code, _ = self.run_host("printf 'x'")
        self.assertEqual(code, 0)
        self.assertEqual(self.attrs()[0][:4], "1F1F")


class Editing(HostCase):
    def test_insert_delete_and_scroll_move_the_cells(self):
        code, _ = self.run_host(
            r"printf '\033[31mabcdef\r\033[2@\033[4G\033[P\033[0m\n"
            r"row2\nrow3\nrow4\033[2;3r\033[3;1H\033[S\033[r'")
        self.assertEqual(code, 0)
        rows = self.text()
        self.assertEqual(rows[0][:8], "  acdef ")
        # The region of rows 2 and 3 scrolled up: row 3 came to row 2.
        self.assertEqual([r[:4] for r in rows[1:4]], ["row3", "    ", "row4"])
        self.assertEqual(self.attrs()[0][:14], "04" * 7)  # blanks in the pen's colours


class Characters(HostCase):
    def test_unicode_becomes_code_page_437(self):
        code, _ = self.run_host("printf '\\342\\225\\224\\303\\251\\342\\202\\254\\342\\230\\272z'")
        self.assertEqual(code, 0)
        # box corner, e acute, euro (none in code page 437), smiley.
        self.assertEqual(self.raw_row(0)[:5], b"\xc9\x82?\x01z")

    def test_wide_characters_take_two_cells(self):
        code, _ = self.run_host("printf '\\346\\274\\242z'")
        self.assertEqual(code, 0)
        self.assertEqual(self.raw_row(0)[:3], b"? z")


class AsAVT100(HostCase):
    """Output shown as a VT100 (and xterm, and tmux) shows it, where
    libvterm 0.1.4 shows it otherwise.  Each case: what the command prints
    (printf's format), then the 80x25 screen a VT100 shows afterwards, row
    by row (the rows not given are blank), and the cursor."""

    CASES = [
        # 47 switches to the alternate screen and back, as 1047 does; the
        # cursor stays where it was.
        ("mode 47", r"main screen text\033[?47h\033[2J\033[Halt screen\033[?47l",
         {0: b"main screen text"}, (1, 11)),
        # DECSED and DECSEL keep what DECSCA protects.
        ("selective erase", r'\033[2J\033[H\033[1"qKEEP\033[0"q gone\033[?2J',
         {0: b"KEEP"}, (1, 10)),
        ("selective erase in a line", r'\033[1"qAB\033[0"qcd\033[1"qE\033[0"q\033[?2K',
         {0: b"AB  E"}, (1, 6)),
        # A region of fewer than two lines is ignored: the LFs move down,
        # and the cursor stays.
        ("one-line scroll region", r"\033[2J\033[0;1r\033[Ha\nb\nc\n\033[r",
         {0: b"a", 1: b"b", 2: b"c"}, (1, 1)),
        ("upside-down scroll region", r"\033[5;5Hx\033[5;3ry",
         {4: b"    xy"}, (5, 7)),
        # DECRC brings back the character set that DECSC saved.
        ("DECRC and the character set", r"\033(0\0337\033(B\0338qqq\033(B",
         {0: b"\xc4\xc4\xc4"}, (1, 4)),
        # REP repeats only a character printed right before it.
        ("REP after REP", r"+\033[b\033[10b", {0: b"++"}, (1, 3)),
        ("REP after a control", r"ab\r\033[3b", {0: b"ab"}, (1, 1)),
        # DECCOLM clears the page, resets the margins and homes the cursor
        # (the width stays): the LF on the last row scrolls X away.
        ("DECCOLM", r"junk on row 1\033[5;10r\033[?3lX\033[25H\nY",
         {24: b"Y"}, (25, 2)),
        # The DEC line-drawing characters: code page 437 has all these but
        # the not-equal sign.
        ("DEC graphics", r"\033(0`yz{|}~jklmnqtuvwx\033(B",
         {0: b"\x04\xf3\xf2\xe3?\x9c\xfa\xd9\xbf\xda\xc0\xc5\xc4\xc3\xb4\xc1\xc2\xb3"}, (1, 19)),
    ]

    def test_cases(self):
        for name, output, rows, cursor in self.CASES:
            with self.subTest(name=name):
                self.pcscreen("new")
                code, _ = self.run_host("printf '%s'; pcscreen cursor > %s/cursor"
                                        % (output, self.dir.name))
                self.assertEqual(code, 0)
                shown = self.pcscreen("text", "--raw").split(b"\n")[:25]
                self.assertEqual(shown, [rows.get(r, b"").ljust(80) for r in range(25)])
                with open(os.path.join(self.dir.name, "cursor")) as f:
                    self.assertEqual(f.read().split(), [str(n) for n in cursor])

    def test_attributes_the_pc_shows(self):
        """Concealed text in the background's colour; on a monochrome
        screen, underline as its attribute (01h, bright 09h); blanks in
        the pen's colours."""
        for mode, output, attributes in [
                ("3", r"\033[8mhid\033[28mok\033[1;34;8mX\033[m", "000000" "0707" "00"),
                ("3", r"\033[44m\033[8mX\0337\033[mY\0338Z", "11" "11"),
                ("3", r"\033[4munder\033[24m", "0707070707"),
                # Erasing takes the pen's colours, unswapped: no reverse,
                # bold or blink on the blanks.
                ("3", r"\033[7mA\033[K\033[1;5;44mB\033[K\033[m", "70F91717"),
                ("7", r"\033[4mun\033[1mdr\033[24mX\033[7;4mR\033[m", "0101" "0909" "0F" "78"),
                ("7", r"\033[4;8mX\033[m", "00")]:
            with self.subTest(mode=mode, output=output):
                self.pcscreen("new", "--mode", mode)
                code, _ = self.run_host("printf '%s'" % output)
                self.assertEqual(code, 0)
                self.assertEqual(self.attrs()[0][:len(attributes)], attributes)


class Exits(HostCase):
    def test_exit_codes(self):
        for script, expected in [("exit 0", 0), ("exit 7", 7), ("exit 255", 255),
                                 ("kill -TERM $$", 128 + signal.SIGTERM),
                                 ("kill -KILL $$", 128 + signal.SIGKILL)]:
            with self.subTest(script=script):
                code, _ = self.run_host(script)
                self.assertEqual(code, expected)

    def test_missing_command(self):
        terminal = Terminal([os.path.join(BIN, "pcscreen"), "run", "--", "no-such-command"],
                            self.env)
        self.assertEqual(terminal.finish(), 127)
        self.assertIn(b"no-such-command: command not found", terminal.received)

    def test_bad_image(self):
        with open(self.image, "wb") as f:
            f.write(b"not an image")
        terminal = Terminal([os.path.join(BIN, "pcscreen"), "run", "--", "true"], self.env)
        self.assertEqual(terminal.finish(), 3)
        self.assertIn(b"not a screen image", terminal.received)
        with open(self.image, "rb") as f:
            self.assertEqual(f.read(), b"not an image")

    def test_the_host_takes_an_image_as_every_run_does(self):
        """--screen and PCSCREEN_SHARED as for every program and pcscreen."""
        os.chmod(self.image, 0o666)
        env = {k: v for k, v in self.env.items() if k != "PCSCREEN"}
        for shared, expected in [(None, 3), ("1", 0)]:
            with self.subTest(shared=shared):
                run_env = dict(env, PCSCREEN_SHARED=shared) if shared else env
                reading = subprocess.run(
                    [os.path.join(BIN, "pcscreen"), "--screen", self.image, "text"],
                    capture_output=True, env=run_env)
                terminal = Terminal([os.path.join(BIN, "pcscreen"), "run", "--screen", self.image,
                                     "--", "sh", "-c", "echo shared"], run_env)
                self.assertEqual(reading.returncode, expected)
                self.assertEqual(terminal.finish(), expected)
                if expected == 3:
                    self.assertIn(b"can be written by other users", reading.stderr)
                    self.assertIn(b"can be written by other users", terminal.received)
        os.chmod(self.image, 0o600)
        self.assertTrue(self.text()[0].startswith("shared"))

    def test_an_image_spoilt_meanwhile_never_stops_the_command(self):
        code, _ = self.run_host(
            "echo one; head -c 100 /dev/zero > %s; i=0; "
            "while [ $i -lt 30000 ]; do echo output $i; i=$((i+1)); done; exit 5" % self.image)
        self.assertEqual(code, 5)

    def test_hangup_is_passed_on(self):
        terminal = self.host("trap 'echo gothup >&2; exit 42' HUP; echo ready; "
                             "while :; do sleep 0.05; done")
        self.assertTrue(terminal.wait_for(b"ready"))
        os.killpg(terminal.process.pid, signal.SIGHUP)
        self.assertEqual(terminal.finish(), 42)

    def test_a_dead_terminal_hangs_the_command_up(self):
        terminal = self.host("trap 'exit 42' HUP; echo ready; while :; do sleep 0.05; done")
        self.assertTrue(terminal.wait_for(b"ready"))
        os.close(terminal.master)  # the terminal goes away
        self.assertEqual(terminal.process.wait(timeout=10), 42)

    def test_keys_reach_the_command(self):
        terminal = self.host('read line; echo "got $line"; scrfind "got hello"')
        terminal.pump(0.3)
        terminal.send(b"hello\r")
        self.assertEqual(terminal.finish(), 0)


def after_leaving(shown):
    """What the host wrote after it left the alternate screen."""
    at = bytes(shown).rfind(b"\x1b[?1049l")
    return bytes(shown)[at + len(b"\x1b[?1049l"):] if at >= 0 else None


class RealTerminal(HostCase):
    def test_resize_repaints_and_says_when_too_small(self):
        terminal = self.host("echo hello; read x")
        self.assertTrue(terminal.wait_for(b"hello"))
        set_size(terminal.master, 20, 60)
        os.killpg(terminal.process.pid, signal.SIGWINCH)
        # The cursor on row 2: the window from the top, every row of the
        # terminal a row of the page, and the note in the title, the old
        # title kept on xterm's title stack since the start.
        note = b"PC screen 80x25: rows 1-20, columns 1-60 shown"
        self.assertTrue(terminal.wait_for(b"\x1b]2;" + note + b"\x07"))
        self.assertTrue(terminal.received.startswith(b"\x1b[22;0t"))
        self.assertIn(b"\x1b[20;1H", terminal.received)
        # Larger again: the whole page, the last row too, and the old title.
        set_size(terminal.master, 30, 100)
        before = len(terminal.received)
        os.killpg(terminal.process.pid, signal.SIGWINCH)
        self.assertTrue(terminal.wait_for(b"\x1b[25;1H"))
        terminal.pump(0.2)
        self.assertNotIn(b"PC screen", terminal.received[before:])
        self.assertIn(b"\x1b]2;\x07\x1b[23;0t\x1b[22;0t", terminal.received[before:])
        terminal.send(b"\r")
        self.assertEqual(terminal.finish(), 0)
        self.assertTrue(self.text()[0].startswith("hello"))

    def test_terminal_restored_and_the_last_screen_left_on_it(self):
        self.pcscreen("new", "--attr", "1F")
        code, shown = self.run_host("echo hi; printf '\\033[5;1Hlast'")
        self.assertEqual(code, 0)
        self.assertTrue(shown.startswith(b"\x1b[22;0t\x1b[?1049h"))
        last = after_leaving(shown)
        self.assertIsNotNone(last)
        # The old title back from xterm's title stack.
        self.assertIn(b"\x1b[23;0t", last.split(b"\r\n")[0])
        # Below what the terminal showed before: the page's rows as lines
        # to its last one (all white on blue here), the cursor below them.
        self.assertNotIn(b"\x1b[?1049", last)
        self.assertNotIn(b"H", re.findall(rb"\x1b\[[0-9;]*[A-Za-z]", last))
        lines = last.split(b"\r\n")
        self.assertEqual(len(lines), 26)
        self.assertEqual(lines[-1], b"")
        self.assertIn(b"hi" + b" " * 78, lines[0])
        self.assertIn(b"last" + b" " * 76, lines[4])

    def test_the_last_screen_ends_at_its_last_row_with_text(self):
        code, shown = self.run_host("echo one; echo two")
        self.assertEqual(code, 0)
        lines = after_leaving(shown).split(b"\r\n")
        self.assertEqual(len(lines), 3)
        self.assertIn(b"two", lines[1])

    def test_a_terminal_that_cannot_place_the_cursor_gets_the_rows_as_they_come(self):
        # TERM=dumb (and vt100, without colours): plain lines while the
        # command runs, each row once it is finished, a prompt at a pause;
        # the line typed after it, which the terminal echoed, is not
        # written again.
        for term in ["dumb", "vt100"]:
            with self.subTest(term=term):
                self.pcscreen("new")
                terminal = self.host("echo plain words; printf 'name? '; read x; "
                                     "echo \"got $x\"; seq 40; read y", env={"TERM": term})
                self.assertTrue(terminal.wait_for(b"name? "))
                self.assertIsNone(terminal.process.poll())
                self.assertEqual(bytes(terminal.received), b"plain words\r\nname? ")
                terminal.send(b"Ann\n")
                self.assertTrue(terminal.wait_for(b"\r\n40\r\n"))
                self.assertIsNone(terminal.process.poll())
                # Every row of seq's, none lost to the page's scroll.
                self.assertEqual(bytes(terminal.received),
                                 b"plain words\r\nname? Ann\r\ngot Ann\r\n" +
                                 b"".join(b"%d\r\n" % n for n in range(1, 41)))
                terminal.send(b"\n")
                self.assertEqual(terminal.finish(), 0)
                self.assertNotIn(b"\x1b", bytes(terminal.received))
                self.assertTrue(bytes(terminal.received).endswith(b"40\r\n\r\n"), bytes(terminal.received)[-40:])

    def test_a_dumb_terminal_gets_what_a_program_drew_when_it_ends(self):
        # Rows drawn below the cursor are finished when the command ends.
        menu = os.path.join(self.dir.name, "menu.txt")
        with open(menu, "w") as f:
            f.write("one\ntwo\n")
        code, shown = self.run_host("echo top; scrshow %s FROM 5 10 TO 6 30 NOCLEAR; "
                                    "printf '\\033[2;1H'" % menu, env={"TERM": "dumb"})
        self.assertEqual(code, 0)
        self.assertEqual(bytes(shown), b"top\r\n\r\n\r\n\r\n" + b" " * 9 + b"one\r\n" +
                         b" " * 9 + b"two\r\n")

    def assert_only_painting(self, shown):
        # The view's own title, the note or empty, is all the OSC there is.
        shown = re.sub(rb"\x1b\]2;(PC screen [0-9]+x[0-9]+: [a-z0-9, -]+ shown)?\x07", b"", shown)
        text = shown.decode("utf-8")  # fails on any broken UTF-8
        for i, ch in enumerate(text):
            if ch == "\x1b":
                self.assertIn(text[i + 1], "[()78=>", repr(text[i:i + 10]))
            else:
                self.assertFalse(ord(ch) < 0x20 or 0x7F <= ord(ch) < 0xA0,
                                 "raw byte %r at %d" % (ch, i))

    def test_hostile_output_never_reaches_the_terminal_raw(self):
        junk = os.path.join(self.dir.name, "junk")
        generator = random.Random(11)
        with open(junk, "wb") as f:
            f.write(bytes(generator.getrandbits(8) for _ in range(300000)))
            # escape floods: long and unfinished sequences, and bad UTF-8
            f.write(b"\x1b[" + b"9" * 5000 + b"m")
            f.write(b"\x1b]" + b"x" * 100000)
            f.write(b"\x1bP" + b"y" * 100000 + b"\x1b\\")
            f.write(b"\x1b[999;999H\x1b[99999L\x1b[99999M\x1b[99999@\x1b[99999P" * 100)
            f.write(b"\xc3\xff\xe2\x82\xf0\x9f\x98" * 1000)
            f.write(b"\x1b[?1049h\x1b[?1049l\x1bc\x1b[3J")
        code, shown = self.run_host("cat %s; printf '\\033c'; echo survived; "
                                    "scrfind survived" % junk)
        self.assertEqual(code, 0)
        # The live view, then the last screen as lines.
        shown = bytes(shown)
        live = shown[:shown.rfind(b"\x1b[?1049l")]
        self.assert_only_painting(live)
        self.assert_only_painting(after_leaving(shown).replace(b"\r\n", b""))


class OutsideTheHost(HostCase):
    def test_programs_do_not_wait_for_a_host_that_is_gone(self):
        with Terminal(["sh", "-c", "true"], self.env) as _:
            pass

    def run_on_own_terminal(self, host_variable, command="scrfind nothing-there"):
        env = dict(self.env, PCSCREEN_HOST=host_variable)
        terminal = Terminal(["sh", "-c", command + "; echo code=$?"], env)
        start = time.monotonic()
        terminal.finish()
        return time.monotonic() - start, bytes(terminal.received)

    def test_only_a_run_that_looks_at_the_image_waits_for_the_answer(self):
        """The run asks the host at its start and waits for the answer only
        when it opens the image: with a host that never answers, a test of
        the environment alone goes on at once, scrfind after the timeout."""
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        silent = os.path.join(self.dir.name, "silent")
        listener.bind(silent)
        listener.listen(5)
        try:
            on_this_terminal = 'PCSCREEN_HOST="$(tty):%s" ' % silent
            quick, shown = self.run_on_own_terminal("", on_this_terminal + "envtest HOME")
            self.assertIn(b"code=0", shown)
            self.assertLess(quick, 1.0)
            waited, shown = self.run_on_own_terminal(
                "", on_this_terminal + "scrfind nothing-there")
            self.assertIn(b"code=1", shown)
            self.assertGreater(waited, 1.9)
        finally:
            listener.close()

    def test_a_program_with_nothing_before_it_syncs_without_the_lock(self):
        """Nothing printed before it: the sync point answers at once, though
        another run holds the image."""
        elapsed = os.path.join(self.dir.name, "elapsed")
        terminal = self.host(
            "sleep 0.6; s=$(date +%%s%%N); envtest HOME; e=$(date +%%s%%N); "
            "echo $(( (e - s) / 1000000 )) > %s" % elapsed)
        time.sleep(0.2)
        with open(self.image, "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            terminal.pump(1.5)
        self.assertEqual(terminal.finish(), 0)
        with open(elapsed) as f:
            self.assertLess(int(f.read()), 1000)

    def test_programs_never_hang_on_the_sync_point(self):
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        silent = os.path.join(self.dir.name, "silent")
        listener.bind(silent)
        listener.listen(5)
        try:
            master, slave = os.openpty()
            tty = os.ttyname(slave)
            os.close(master)
            os.close(slave)
            cases = [
                ("nothing", "garbage"),                  # not a host variable
                ("gone", "/dev/tty:" + os.path.join(self.dir.name, "none")),
                ("silent", "/dev/tty:" + silent),         # never answers
                ("other tty", tty + ":" + silent),        # not this terminal
            ]
            for name, value in cases:
                with self.subTest(name=name):
                    _, shown = self.run_on_own_terminal(value)
                    self.assertIn(b"code=1", shown)
        finally:
            listener.close()


def fresh_modes():
    """The modes of a pseudo-terminal that no one has changed."""
    master, slave = os.openpty()
    try:
        return termios.tcgetattr(slave)
    finally:
        os.close(master)
        os.close(slave)


def memory_kb(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError("no %s for %d" % (field, pid))


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def dead_socket_directory(path, mode=0o700):
    """A directory as a host killed with SIGKILL leaves it: the socket in
    it still there, no one listening."""
    os.mkdir(path)
    os.chmod(path, mode)
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(os.path.join(path, "sync"))
    listener.close()


class Robustness(HostCase):
    """Nothing a program prints, and nothing a program does to the host's
    terminal or sync point, makes the host fall over, hang or spin."""

    def test_output_that_crashed_or_hung_libvterm(self):
        seventeen = ";".join(["1"] * 17)
        for name, output in [
                ("17 parameters", r"\033[%sm" % seventeen),
                ("17 empty parameters", r"\033[%sH" % (";" * 16)),
                ("17 sub-parameters", r"\033[%sm" % seventeen.replace(";", ":")),
                ("17 parameters in a string", r"\033]0;\033[%sm" % seventeen),
                ("REP first", r"\033[b"),
                ("REP after a tab", r"\t\033[b"),
                ("REP on the alternate screen", r"\033[?1049h\033[b\033[?1049l"),
                ("REP after alignment", r"\033#8\033[5b"),
                ("REP after a combining mark", r"\314\201\033[b"),
                ("REP after ESC SP", r"\033 [b"),
                ("C1 then HTS", r"\302\221\033H"),
                ("C1 then TBC", r"\302\221\033[g"),
                ("C1s then HT", r"\302\221\302\221\302\221\t"),
                ("C1 cut by a control, then HTS", r"\302\r\221\033H"),
                ("unknown status request", r"\033P$qx\033\\"),
                ("scroll region, then a smaller screen", r"\033[30;50r"),
                ("DECSC, then a smaller screen", r"\033[46;70H\0337")]:
            with self.subTest(name=name):
                self.pcscreen("new", "--rows", "50")
                terminal = self.host("printf '%s'; pcscreen new; sleep 0.1; "
                                     "printf '\\0338\\033H\\033[25H\\n\\033[S'; echo; echo after; "
                                     "scrfind after" % output)
                self.assertEqual(terminal.finish(10), 0)

    def test_rep_repeats_the_last_character(self):
        code, _ = self.run_host(r"printf 'ab\033[3bc\n\033[31m\342\225\220\033[2b\033[0m'")
        self.assertEqual(code, 0)
        rows = self.text()
        self.assertEqual(rows[0][:6], "abbbbc")
        self.assertEqual(self.raw_row(1)[:4], b"\xcd\xcd\xcd ")
        self.assertEqual(self.attrs()[1][:8], "040404" "07")

    def test_costly_output_never_keeps_the_image_locked(self):
        """DECALN fills 2,000 cells for 3 bytes: a flood of it is fed in
        short rounds, and another run gets the image between them; the
        host ends soon after its command."""
        self.pcscreen("new", "--rows", "50")  # 4,000 cells a DECALN
        flood = os.path.join(self.dir.name, "flood")
        with open(flood, "wb") as f:
            f.write(b"\x1b#8" * 700000)
        terminal = self.host("echo ready; sleep 0.3; cat %s" % flood)
        self.assertTrue(terminal.wait_for(b"ready"))
        terminal.pump(0.5)
        waits = []
        for _ in range(5):
            start = time.monotonic()
            self.pcscreen("text")
            waits.append(time.monotonic() - start)
            terminal.pump(0.2)
        os.kill(terminal.process.pid, signal.SIGTERM)
        # What cat printed before it ended is still taken in.
        self.assertEqual(terminal.finish(60), 128 + signal.SIGTERM)
        self.assertLess(max(waits), 0.3, waits)

    def test_a_crashed_host_gives_the_terminal_back(self):
        """A fatal signal in the host: the real terminal's modes back, the
        cursor shown, the normal screen back, before the signal ends it."""
        for number in (signal.SIGSEGV, signal.SIGABRT, signal.SIGBUS):
            with self.subTest(signal=number):
                terminal = self.host("echo ready; sleep 30")
                self.assertTrue(terminal.wait_for(b"ready"))
                self.assertNotEqual(termios.tcgetattr(terminal.master), fresh_modes())
                shown = len(terminal.received)
                os.kill(terminal.process.pid, number)
                # The signal ends it (under a sanitizer, its report does).
                self.assertNotEqual(terminal.process.wait(10), 0)
                terminal.pump(0.2)
                try:
                    self.assertEqual(termios.tcgetattr(terminal.master), fresh_modes())
                    after = bytes(terminal.received[shown:])
                    self.assertIn(b"\x1b[?25h", after)
                    self.assertIn(b"\x1b[?1049l", after)
                finally:
                    os.close(terminal.master)

    def test_unread_answers_are_bounded_and_keys_still_arrive(self):
        """A command that asks the terminal and never reads the answers:
        the answers past 64 KiB are dropped, the keys typed are not."""
        flood = os.path.join(self.dir.name, "flood")
        drained = os.path.join(self.dir.name, "drained")
        with open(flood, "wb") as f:
            f.write(b"\x1b[c" * 4000000)  # answers of 28 MB
        terminal = self.host("stty raw -echo; echo ready; sleep 0.3; cat %s; echo flooded; "
                             "sleep 0.5; timeout --foreground 2 cat > %s; stty sane" % (flood, drained))
        self.assertTrue(terminal.wait_for(b"ready"))
        resident = memory_kb(terminal.process.pid, "VmRSS")
        self.assertTrue(terminal.wait_for(b"flooded", 60))
        terminal.send(b"typed")
        peak = memory_kb(terminal.process.pid, "VmHWM")
        self.assertEqual(terminal.finish(), 0)
        self.assertLess(peak - resident, 12 * 1024)  # kB
        with open(drained, "rb") as f:
            got = f.read()
        self.assertTrue(got.endswith(b"typed"), got[-40:])
        self.assertLess(len(got), 80 * 1024)

    def sync_script(self, runs, socket_under):
        """Checks that PCSCREEN_HOST names a socket under socket_under, then
        prints a screenful before each of runs scrfinds."""
        big = os.path.join(self.dir.name, "big")
        with open(big, "w") as f:
            for i in range(2000):
                f.write("filler line %d of the big file\n" % i)
        return ('case "$PCSCREEN_HOST" in *:%s/batkit-host.*/sync) ;; *) exit 9;; esac; '
                'i=0; while [ $i -lt %d ]; do i=$((i+1)); cat %s; echo "seen $i."; '
                'scrfind "seen $i." || exit 1; done' % (socket_under, runs, big))

    def test_an_unusable_runtime_directory_leaves_the_sync_point_on(self):
        tmp = os.path.join(self.dir.name, "tmp")
        own = os.path.join(self.dir.name, "run")
        os.mkdir(tmp, 0o700)
        os.mkdir(own, 0o700)
        a_file = os.path.join(self.dir.name, "file")
        open(a_file, "w").close()
        shared = os.path.join(self.dir.name, "shared")
        os.mkdir(shared)
        os.chmod(shared, 0o777)
        deep = os.path.join(self.dir.name, "d" * 60, "e" * 60)
        os.makedirs(deep, 0o700)
        for name, value, under in [("usable", own, own),
                                   ("missing", "/nonexistent", tmp),
                                   ("a file", a_file, tmp),
                                   ("writable by others", shared, tmp),
                                   ("relative", "run", tmp),
                                   ("too long for a socket", deep, tmp)]:
            with self.subTest(name=name):
                code, _ = self.run_host(self.sync_script(50, under),
                                        env={"XDG_RUNTIME_DIR": value, "TMPDIR": tmp})
                self.assertEqual(code, 0)
                self.assertEqual(os.listdir(tmp), [])
                self.assertEqual(os.listdir(shared), [])

    def test_out_of_descriptors_the_host_neither_spins_nor_stalls(self):
        """300 connections held open past a limit of 256 descriptors: the
        host rests, and a program syncs at once."""
        hold = os.path.join(self.dir.name, "hold.py")
        done = os.path.join(self.dir.name, "done")
        with open(hold, "w") as f:
            f.write("""import os, resource, socket, subprocess, sys, time
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4096), hard))
path = os.environ["PCSCREEN_HOST"].split(":", 1)[1]
held = []
deadline = time.monotonic() + 5
while len(held) < 300 and time.monotonic() < deadline:
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.setblocking(False)
    try:
        s.connect(path)
        held.append(s)
    except BlockingIOError:  # the backlog is full for now
        s.close()
        time.sleep(0.005)
open(sys.argv[1] + ".held", "w").close()
time.sleep(4)
start = time.monotonic()
code = subprocess.call(["sh", "-c", "echo seen; scrfind seen"])
with open(sys.argv[1], "w") as f:
    f.write("%d %.3f" % (code, time.monotonic() - start))
""")

        def limit():
            import resource
            hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
            resource.setrlimit(resource.RLIMIT_NOFILE, (256, hard))
        terminal = Terminal([os.path.join(BIN, "pcscreen"), "run", "--", "python3", hold, done],
                            self.env, preexec=limit)
        end = time.monotonic() + 10
        while not os.path.exists(done + ".held") and time.monotonic() < end:
            terminal.pump(0.05)
        self.assertTrue(os.path.exists(done + ".held"))
        terminal.pump(0.3)
        before = cpu_seconds(terminal.process.pid)
        terminal.pump(1)
        self.assertLess(cpu_seconds(terminal.process.pid) - before, 0.25)
        self.assertEqual(terminal.finish(), 0)
        with open(done) as f:
            code, took = f.read().split()
        self.assertEqual(int(code), 0)
        self.assertLess(float(took), 1.0)

    def test_a_dead_hosts_socket_directory_goes_at_the_next_start(self):
        tmp = os.path.join(self.dir.name, "tmp")
        os.mkdir(tmp, 0o700)
        env = {"TMPDIR": tmp}
        dead = self.host("echo ready; sleep 30", env=env)
        self.assertTrue(dead.wait_for(b"ready"))
        [dead_directory] = os.listdir(tmp)
        os.kill(dead.process.pid, signal.SIGKILL)
        dead.process.wait()
        os.close(dead.master)
        live = self.host("echo ready; sleep 30", env=env)
        self.assertTrue(live.wait_for(b"ready"))
        [live_directory] = [d for d in os.listdir(tmp) if d != dead_directory]
        # What is not the user's own dead host's stays: another user's, one
        # not private, one reached through a symbolic link.
        kept = ["batkit-host.open", "batkit-host.link"]
        dead_socket_directory(os.path.join(tmp, "batkit-host.open"), 0o755)
        elsewhere = os.path.join(self.dir.name, "elsewhere")
        dead_socket_directory(elsewhere)
        os.symlink(elsewhere, os.path.join(tmp, "batkit-host.link"))
        if os.geteuid() == 0:
            other = os.path.join(tmp, "batkit-host.other")
            dead_socket_directory(other)
            os.chown(os.path.join(other, "sync"), 65534, 65534)
            os.chown(other, 65534, 65534)
            kept.append("batkit-host.other")
        time.sleep(1.2)  # every socket a moment old
        code, _ = self.run_host("true", env=env)
        self.assertEqual(code, 0)
        self.assertEqual(sorted(os.listdir(tmp)), sorted(kept + [live_directory]))
        self.assertEqual(os.listdir(elsewhere), ["sync"])
        live.send(b"\x03")
        live.finish()


def Terminal__enter(self):
    return self


def Terminal__exit(self, *args):
    self.finish()


Terminal.__enter__ = Terminal__enter
Terminal.__exit__ = Terminal__exit


def parse_size(text):
    rows_columns = text.split("x")
    if len(rows_columns) != 2 or not all(part.isdigit() for part in rows_columns):
        raise argparse.ArgumentTypeError("a size is COLUMNSxROWS, as 80x24")
    return int(rows_columns[1]), int(rows_columns[0])


def parse_options():
    """--bin, --size and --locale; the rest is unittest's."""
    global BIN, ROWS, COLUMNS, LOCALE
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(os.path.dirname(__file__), "..", "..",
                                                      "build", "bin"))
    parser.add_argument("--size", type=parse_size, default=(ROWS, COLUMNS),
                        help="the real terminal's COLUMNSxROWS (default 100x30)")
    parser.add_argument("--locale", default=LOCALE, help="LANG for the host (default C)")
    options, rest = parser.parse_known_args()
    BIN = os.path.abspath(options.bin)
    ROWS, COLUMNS = options.size
    LOCALE = options.locale
    return rest


def main():
    rest = parse_options()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=1)


if __name__ == "__main__":
    main()
