"""An 80x24 terminal (the default of most terminal emulators) in tmux: the
PC screen's 25 rows do not fit, and the view inside pcscreen run, the
view a program paints at exit and the host's last screen still show the
cursor's row: the demo's prompt, the shell's prompt after seq 30, what is
typed.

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
NOTE_ROWS_3_TO_25 = "PC screen 80x25: rows 3-25 shown"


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

    def test_the_demo_shows_its_prompt_and_leaves_its_last_screen(self):
        self.start("pcscreen run -- %s; echo after the demo; sleep 60"
                   % os.path.join(EXAMPLES, "demo"))
        rows = self.wait_for(lambda rows: any("press Enter" in row for row in rows), 30)
        # The PC's rows 3 to 25 under the note, the prompt on the last row
        # with the cursor after it.
        self.assertEqual(len(rows), 24)
        self.assertEqual(rows[0], NOTE_ROWS_3_TO_25)
        self.assertEqual(rows[23], "demo done: the help screen is shown -- press Enter")
        self.assertEqual(self.cursor(), (23, len(rows[23])))
        self.assertIn("B A T K I T   M A I N   M E N U", rows[2])
        self.keys("Enter")
        rows = self.wait_for(lambda rows: "after the demo" in rows)
        # The last screen on the normal screen, what comes next below it:
        # the last line without its prompt, the menu's frame unscrolled.
        after = rows.index("after the demo")
        self.assertEqual(rows[after - 1], "demo done: the help screen is shown")
        self.assertIn("B A T K I T   M A I N   M E N U", rows[after - 22])  # row 4
        self.assertTrue(any("\u255a\u2550\u2550" in row for row in rows[:after]), rows)
        self.assertNotIn(NOTE_ROWS_3_TO_25, rows)

    def test_the_shell_prompt_after_seq_30_and_what_is_typed(self):
        self.start("pcscreen run -- sh; echo after the host; sleep 60")
        self.wait_for(lambda rows: "prompt$" in rows)
        self.keys("seq 30", "Enter")
        rows = self.wait_for(lambda rows: rows[-1:] == ["prompt$"])
        self.assertEqual(rows[0], NOTE_ROWS_3_TO_25)
        self.assertEqual(rows[1:23], [str(n) for n in range(9, 31)])
        self.keys("echo typed words")
        rows = self.wait_for(lambda rows: rows[-1:] == ["prompt$ echo typed words"])
        self.assertEqual(self.cursor(), (23, len("prompt$ echo typed words")))

        # A larger terminal shows the whole screen again, a smaller one the
        # window once more.
        self.tmux("resize-window", "-x", "100", "-y", "30")
        rows = self.wait_for(lambda rows: len(rows) == 30 and rows[24] == "prompt$ echo typed words")
        self.assertEqual(rows[:24], [str(n) for n in range(7, 31)])
        self.assertEqual(rows[25:], [""] * 5)
        self.assertEqual(self.cursor(), (24, len("prompt$ echo typed words")))
        self.tmux("resize-window", "-x", "80", "-y", "24")
        rows = self.wait_for(lambda rows: len(rows) == 24 and rows[0] == NOTE_ROWS_3_TO_25)
        self.assertEqual(rows[23], "prompt$ echo typed words")

        self.keys("Enter")
        self.wait_for(lambda rows: rows[-2:] == ["typed words", "prompt$"])
        self.keys("exit", "Enter")
        rows = self.wait_for(lambda rows: "after the host" in rows)
        after = rows.index("after the host")
        self.assertEqual(rows[after - 3:after], ["prompt$ echo typed words", "typed words",
                                                 "prompt$ exit"])

    def test_a_program_paints_the_rows_around_the_cursor(self):
        self.start("pcscreen new; pcscreen put 1 1 'top row'; pcscreen put 24 1 'row 24'; "
                   "pcscreen cursor 25 1; scrfind; printf 'prompt$ '; sleep 60")
        # scrfind's message on row 25 scrolled the page: row 24 to 23, the
        # message on 24, the cursor on 25, where the shell goes on.
        rows = self.wait_for(lambda rows: rows[-1:] == ["prompt$"])
        self.assertEqual(rows[0], NOTE_ROWS_3_TO_25)
        self.assertEqual(rows[21:], ["row 24", "Missing text string", "prompt$"])
        self.assertNotIn("top row", rows)
        self.assertEqual(self.cursor(), (23, len("prompt$ ")))


def main():
    rest = test_host.parse_options()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=1)


if __name__ == "__main__":
    main()
