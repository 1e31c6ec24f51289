"""An 80x24 terminal (the default of most terminal emulators) in tmux: the
PC screen's 25 rows do not fit, and the view inside pcscreen run, the
view a program paints at exit and the host's last screen show 24 of them
around the cursor's row: the demo's menu with its top frame and its
prompt, the shell's prompt after seq 30, what is typed, less and vi.  The
note of which rows are shown costs none of them: inside pcscreen run it
is the terminal's title (the pane's, in tmux), given back at the end, or
on a terminal without a title it stands over the window's edge for a
moment each time the window moves.

    python3 tests/host/test_small_terminal.py --bin build/bin [--locale C.UTF-8]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import test_host  # noqa: E402  (its options)

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
NOTE_ROWS_2_TO_25 = "PC screen 80x25: rows 2-25 shown"
NOTE_ROWS_1_TO_24 = "PC screen 80x25: rows 1-24 shown"
TEXT = ["file line %d" % n for n in range(1, 101)]


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class SmallTerminal(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.socket = os.path.join(self.dir.name, "tmux")
        self.image = os.path.join(self.dir.name, "screen.img")
        self.env = {"PATH": test_host.BIN + os.pathsep + "/usr/bin:/bin",
                    "HOME": self.dir.name, "PCSCREEN": self.image, "TERM": "xterm-256color",
                    "LANG": test_host.LOCALE, "PS1": "prompt$ ", "BATKIT_BIN": test_host.BIN}

    def tearDown(self):
        self.tmux("kill-server")
        self.dir.cleanup()

    def tmux(self, *words):
        # -u: tmux shows the glyphs whatever the locale.
        return subprocess.run(["tmux", "-u", "-S", self.socket, "-f", "/dev/null"] + list(words),
                              capture_output=True, text=True, env=self.env)

    def start(self, script, columns=80, rows=24):
        started = self.tmux("new-session", "-d", "-x", str(columns), "-y", str(rows),
                            "sh", "-c", script)
        self.assertEqual(started.returncode, 0, started.stderr)

    def pane(self):
        rows = self.tmux("capture-pane", "-p").stdout.split("\n")
        if rows and rows[-1] == "":
            rows.pop()
        return [row.rstrip() for row in rows]

    def cursor(self):
        y, x = self.tmux("display-message", "-p", "#{cursor_y} #{cursor_x}").stdout.split()
        return int(y), int(x)

    def wait_for(self, test, seconds=20):
        """The pane once test(rows) holds (settled a moment), else fails."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            rows = self.pane()
            if test(rows):
                time.sleep(0.2)
                return self.pane()
            time.sleep(0.05)
        self.fail("not seen in time; the pane:\n" + "\n".join(self.pane()))

    def keys(self, *keys):
        self.tmux("send-keys", *keys)

    def title(self):
        return self.tmux("display-message", "-p", "#{pane_title}").stdout.rstrip("\n")

    def wait_for_title(self, title, seconds=20):
        end = time.monotonic() + seconds
        while time.monotonic() < end and self.title() != title:
            time.sleep(0.05)
        self.assertEqual(self.title(), title)

    def start_shell(self, term="xterm-256color"):
        """A shell in pcscreen run, its title before pcscreen run known."""
        self.start("printf '\\033]2;before the host\\007'; TERM=%s pcscreen run -- sh; "
                   "echo after the host; sleep 60" % term)
        self.wait_for(lambda rows: "prompt$" in rows)

    def test_the_demo_shows_its_frame_and_prompt_and_leaves_its_last_screen(self):
        self.start("printf '\\033]2;before the demo\\007'; pcscreen run -- %s; "
                   "echo after the demo; sleep 60" % os.path.join(EXAMPLES, "demo"))
        rows = self.wait_for(lambda rows: any("press Enter" in row for row in rows), 30)
        # The PC's rows 2 to 25, all the terminal's: the menu's top frame
        # on the first row (row 1 is the blue above it), the prompt on the
        # last with the cursor after it; the note in the title.
        self.assertEqual(len(rows), 24)
        self.assertTrue(rows[0].startswith("  \u2554\u2550\u2550"), rows[0])
        self.assertIn("B A T K I T   M A I N   M E N U", rows[2])
        self.assertEqual(rows[23], "demo done: the help screen is shown -- press Enter")
        self.assertEqual(self.cursor(), (23, len(rows[23])))
        self.assertEqual(self.title(), NOTE_ROWS_2_TO_25)
        self.keys("Enter")
        rows = self.wait_for(lambda rows: "after the demo" in rows)
        # The last screen on the normal screen, what comes next below it:
        # the last line without its prompt, the menu's frame unscrolled;
        # the title as it was.
        after = rows.index("after the demo")
        self.assertEqual(rows[after - 1], "demo done: the help screen is shown")
        self.assertIn("B A T K I T   M A I N   M E N U", rows[after - 22])  # row 4
        self.assertTrue(any("\u255a\u2550\u2550" in row for row in rows[:after]), rows)
        self.assertNotIn(NOTE_ROWS_2_TO_25, rows)
        self.assertEqual(self.title(), "before the demo")

    def test_the_shell_prompt_after_seq_30_and_what_is_typed(self):
        self.start_shell()
        self.assertEqual(self.title(), NOTE_ROWS_1_TO_24)
        self.keys("seq 30", "Enter")
        rows = self.wait_for(lambda rows: rows[-1:] == ["prompt$"])
        self.assertEqual(rows[:23], [str(n) for n in range(8, 31)])
        self.assertEqual(self.title(), NOTE_ROWS_2_TO_25)
        self.keys("echo typed words")
        rows = self.wait_for(lambda rows: rows[-1:] == ["prompt$ echo typed words"])
        self.assertEqual(self.cursor(), (23, len("prompt$ echo typed words")))

        # A larger terminal shows the whole screen again and the old title,
        # a smaller one the window and the note once more.
        self.tmux("resize-window", "-x", "100", "-y", "30")
        rows = self.wait_for(lambda rows: len(rows) == 30 and rows[24] == "prompt$ echo typed words")
        self.assertEqual(rows[:24], [str(n) for n in range(7, 31)])
        self.assertEqual(rows[25:], [""] * 5)
        self.assertEqual(self.cursor(), (24, len("prompt$ echo typed words")))
        self.wait_for_title("before the host")
        self.tmux("resize-window", "-x", "80", "-y", "24")
        rows = self.wait_for(lambda rows: len(rows) == 24 and rows[0] == "8")
        self.assertEqual(rows[23], "prompt$ echo typed words")
        self.wait_for_title(NOTE_ROWS_2_TO_25)

        self.keys("Enter")
        self.wait_for(lambda rows: rows[-2:] == ["typed words", "prompt$"])
        self.keys("exit", "Enter")
        rows = self.wait_for(lambda rows: "after the host" in rows)
        after = rows.index("after the host")
        self.assertEqual(rows[after - 3:after], ["prompt$ echo typed words", "typed words",
                                                 "prompt$ exit"])
        self.assertEqual(self.title(), "before the host")

    def write_text(self):
        path = os.path.join(self.dir.name, "text")
        with open(path, "w") as f:
            f.write("\n".join(TEXT) + "\n")
        return path

    @unittest.skipUnless(shutil.which("less"), "less is not installed")
    def test_less_shows_its_prompt_and_the_rows_above_it(self):
        # less on 25 rows: the file on 24, its prompt (and the cursor) on
        # row 25, so the window shows the file from its second line on.
        self.start_shell()
        self.keys("less " + self.write_text(), "Enter")
        rows = self.wait_for(lambda rows: rows[22:23] == [TEXT[23]])
        self.assertEqual(rows[:23], TEXT[1:24])
        self.assertTrue(rows[23].endswith("/text"), rows[23])
        self.assertEqual(self.title(), NOTE_ROWS_2_TO_25)
        # The page as it was before less, the window where it was: the
        # cursor on the page's row 2 is in it.
        self.keys("q")
        self.wait_for(lambda rows: rows[:1] == ["prompt$"])
        self.assertEqual(self.cursor(), (0, len("prompt$ ")))

    @unittest.skipUnless(shutil.which("vi"), "vi is not installed")
    def test_vi_shows_its_text_and_its_command_line_when_typed(self):
        # vi's cursor on its first line: rows 1 to 24, the file's first
        # 24 lines; the status line under them comes into sight with the
        # cursor, as a command is typed, and goes when it is done.
        self.start_shell()
        self.keys("vi " + self.write_text(), "Enter")
        rows = self.wait_for(lambda rows: rows[:1] == [TEXT[0]])
        self.assertEqual(rows, TEXT[:24])
        self.assertEqual(self.cursor(), (0, 0))
        self.assertEqual(self.title(), NOTE_ROWS_1_TO_24)
        self.keys(":")
        rows = self.wait_for(lambda rows: rows[-1:] == [":"])
        self.assertEqual(rows[:23], TEXT[1:24])
        self.assertEqual(self.cursor(), (23, 1))
        self.assertEqual(self.title(), NOTE_ROWS_2_TO_25)
        self.keys("Escape")
        rows = self.wait_for(lambda rows: rows[:1] == [TEXT[0]])
        self.keys(":q!", "Enter")
        self.wait_for(lambda rows: "prompt$" in rows)

    def test_a_terminal_without_a_title_shows_the_note_while_the_window_moves(self):
        # The Linux console has no title: the note stands over the first
        # row when the window moves down to the prompt, then that row is
        # the page's again.
        self.start_shell(term="linux")
        self.keys("seq 30", "Enter")
        self.wait_for(lambda rows: rows[:1] == [NOTE_ROWS_2_TO_25] and rows[-1:] == ["prompt$"])
        rows = self.wait_for(lambda rows: rows[:1] == ["8"], 10)
        self.assertEqual(rows[:23], [str(n) for n in range(8, 31)])
        self.assertEqual(self.title(), "before the host")
        self.keys("exit", "Enter")
        self.wait_for(lambda rows: "after the host" in rows)
        self.assertEqual(self.title(), "before the host")

    def test_a_program_paints_the_rows_around_the_cursor(self):
        self.start("pcscreen new; pcscreen put 1 1 'top row'; pcscreen put 24 1 'row 24'; "
                   "pcscreen cursor 25 1; scrfind; printf 'prompt$ '; sleep 60")
        # scrfind's message on row 25 scrolled the page: row 24 to 23, the
        # message on 24, the cursor on 25, where the shell goes on.  The
        # PC's rows 2 to 25; a view painted once leaves no note behind.
        rows = self.wait_for(lambda rows: rows[-1:] == ["prompt$"])
        self.assertEqual(rows[21:], ["row 24", "Missing text string", "prompt$"])
        self.assertNotIn("top row", rows)
        self.assertFalse(any("PC screen" in row for row in rows), rows)
        self.assertEqual(self.cursor(), (23, len("prompt$ ")))


def main():
    rest = test_host.parse_options()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=1)


if __name__ == "__main__":
    main()
