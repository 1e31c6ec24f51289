"""The one-shot terminal view of a program run outside the host: in tmux
(a real terminal emulator) and on a plain pseudo-terminal, whose size and
locale --size and --locale give as for test_host.py.

    python3 tests/host/test_view.py --bin build/bin [--size 80x24] [--locale C.UTF-8]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import test_host  # noqa: E402  (its Terminal)

BIN = None


class ViewCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.image = os.path.join(self.dir.name, "screen.img")
        self.screen_file = os.path.join(self.dir.name, "menu.txt")
        with open(self.screen_file, "w") as f:
            f.write("hello from the page\n")
        self.env = {"PATH": BIN + os.pathsep + "/usr/bin:/bin", "HOME": self.dir.name,
                    "PCSCREEN": self.image, "LANG": test_host.LOCALE}

    def tearDown(self):
        self.dir.cleanup()

    def shown(self, **env):
        # A fresh screen each time: a run that changes nothing paints nothing.
        if os.path.exists(self.image):
            os.unlink(self.image)
        terminal = test_host.Terminal(
            [os.path.join(BIN, "scrshow"), self.screen_file, "COLORS", "14", "1"],
            dict(self.env, **env))
        self.assertEqual(terminal.finish(), 0)
        return bytes(terminal.received)


class Plain(ViewCase):
    def test_dumb_and_colourless_terminals_get_plain_text(self):
        for term in ["dumb", "vt100", ""]:
            with self.subTest(term=term):
                shown = self.shown(TERM=term)
                self.assertNotIn(b"\x1b", shown)
                self.assertIn(b"hello from the page", shown)

    def test_no_color_keeps_the_layout_without_colour(self):
        shown = self.shown(TERM="xterm-256color", NO_COLOR="1")
        self.assertIn(b"\x1b[1;1H", shown)
        for params in re.findall(rb"\x1b\[([0-9;]*)m", shown):
            self.assertIn(params, [b"", b"0"])

    def test_eight_colour_terminals_get_no_bright_codes(self):
        shown = self.shown(TERM="linux")
        self.assertIn(b"\x1b[33m", shown)  # brown (bright as bold)
        self.assertIsNone(re.search(rb"\x1b\[9[0-7]m", shown))

    def test_truecolor(self):
        shown = self.shown(TERM="xterm-256color", COLORTERM="truecolor")
        self.assertIn(b"\x1b[38;2;255;255;85m", shown)


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class InTmux(ViewCase):
    def tmux(self, *words):
        return subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null"] + list(words),
                              capture_output=True, text=True, env=self.tmux_env)

    def test_the_page_leaves_no_older_text_beside_or_below_it(self):
        self.socket = os.path.join(self.dir.name, "tmux")
        self.tmux_env = dict(self.env, TERM="xterm-256color")
        script = ("i=0; while [ $i -lt 40 ]; do printf '%0100d' 0; i=$((i+1)); done; "
                  "scrshow {0} FROM 3 3 TO 10 40 DOUBLE; echo; sleep 30").format(self.screen_file)
        started = self.tmux("new-session", "-d", "-x", "100", "-y", "30", "sh", "-c", script)
        self.assertEqual(started.returncode, 0, started.stderr)
        try:
            end = time.monotonic() + 10
            rows = []
            while time.monotonic() < end:
                rows = self.tmux("capture-pane", "-p").stdout.split("\n")
                if any("hello from the page" in row for row in rows):
                    break
                time.sleep(0.05)
            time.sleep(0.2)
            rows = self.tmux("capture-pane", "-p").stdout.split("\n")
            self.assertTrue(any("hello from the page" in row for row in rows), rows)
            rows = (rows + [""] * 30)[:30]
            for number, row in enumerate(rows[:25], 1):
                self.assertEqual(row[80:].strip(), "", "row %d: %r" % (number, row))
            for number, row in enumerate(rows[25:], 26):
                self.assertEqual(row.strip(), "", "row %d: %r" % (number, row))
            self.assertNotIn("0000", "".join(rows[:25]))
        finally:
            self.tmux("kill-server")


def main():
    global BIN
    rest = test_host.parse_options()
    BIN = test_host.BIN
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=1)


if __name__ == "__main__":
    main()
