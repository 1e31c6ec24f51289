#!/usr/bin/env python3
"""pcscreen dos live on a terminal: the PC's screen painted while the batch
file runs and the keys typed there, in DOSBox, through tmux panes (whose
screen capture-pane reads back) and pseudo-terminals of the test's own
(whose bytes and modes the test reads).

    pcscreen_dos_live_test.py --bin BIN_DIR [--build-dir BUILD] [unittest arguments]

Refusals needs no DOSBox; the other classes need DOSBox, Menu and Resize
tmux as well.
"""

import argparse
import fcntl
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE.parent))
sys.dont_write_bytecode = True

from dos.dosbox import find_dosbox  # noqa: E402

BIN_DIR = ROOT / "build" / "bin"
BUILD_DIR = ROOT / "build"
NO_DOSBOX = find_dosbox() is None
NO_TMUX = shutil.which("tmux") is None

LEAVE = b"\x1d"  # Ctrl-]


def capability(term: str, name: str) -> bytes:
    """What terminfo has for term's capability name (b"" for none)."""
    done = subprocess.run(["tput", "-T", term, name], capture_output=True)
    return done.stdout if done.returncode == 0 else b""


def dos_text(*lines: str) -> bytes:
    return "".join(line + "\r\n" for line in lines).encode("cp437")


def descendants(pid: int) -> list[int]:
    """The processes under pid, its children's children too."""
    children: dict[int, list[int]] = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            out.append(child)
            todo.append(child)
    return out


def dosbox_under(pid: int) -> int | None:
    for child in descendants(pid):
        try:
            if Path(f"/proc/{child}/comm").read_text().strip() == "dosbox":
                return child
        except OSError:
            continue
    return None


class Pty:
    """A command on a pseudo-terminal of its own (its controlling
    terminal); what it writes there is collected as a terminal reads it."""

    def __init__(self, argv, env, rows=24, columns=80):
        self.term = env["TERM"]
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.slave_name = os.ttyname(slave)
        self.modes_before = termios.tcgetattr(slave)

        def own_terminal():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        self.process = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=env,
                                        start_new_session=True, preexec_fn=own_terminal)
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

    def wait_for(self, text: bytes, seconds=20) -> bool:
        end = time.monotonic() + seconds
        while time.monotonic() < end and text not in self.received:
            self.pump(0.05)
        return text in self.received

    def send(self, data: bytes):
        os.write(self.master, data)

    def modes(self):
        fd = os.open(self.slave_name, os.O_RDWR | os.O_NOCTTY)
        try:
            return termios.tcgetattr(fd)
        finally:
            os.close(fd)

    def finish(self, seconds=30) -> int:
        end = time.monotonic() + seconds
        while self.process.poll() is None and time.monotonic() < end:
            self.pump(0.05)
        self.pump(0.1)
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
            raise AssertionError("pcscreen did not end; it wrote:\n" + self.text())
        return self.process.returncode

    def close(self):
        if self.process.poll() is None:
            for child in descendants(self.process.pid):
                try:
                    os.kill(child, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            self.process.kill()
            self.process.wait()
        os.close(self.master)

    def text(self) -> str:
        return self.received.decode("utf-8", "replace")


class LiveCase(unittest.TestCase):
    """A scratch directory with drive C: (`drive`), the image, and a HOME
    and TMPDIR of the runs' own."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="batkit-dos-live-")
        self.work = Path(self.dir.name)
        self.drive = self.work / "drive"
        self.home = self.work / "home"
        self.tmp = self.work / "tmp"
        for path in (self.drive, self.home, self.tmp):
            path.mkdir()
        self.image = self.work / "screen"
        self.pcscreen = str(BIN_DIR / "pcscreen")
        self.ptys = []

    def tearDown(self):
        for pty in self.ptys:
            pty.close()
        try:
            self.assertEqual(list(self.tmp.iterdir()), [], "the scratch directory was left behind")
        finally:
            self.dir.cleanup()

    def env(self, **extra) -> dict:
        env = {"PATH": str(BIN_DIR) + os.pathsep + "/usr/bin:/bin", "HOME": str(self.home),
               "TMPDIR": str(self.tmp), "PCSCREEN": str(self.image), "LC_ALL": "C.UTF-8",
               "TERM": "xterm-256color"}
        if "BATKIT_DOSBOX" in os.environ:
            env["BATKIT_DOSBOX"] = os.environ["BATKIT_DOSBOX"]
        env.update(extra)
        return env

    def tool(self, *args: str) -> subprocess.CompletedProcess:
        return subprocess.run([self.pcscreen, *args], env=self.env(), stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=120)

    def screen(self, *args: str) -> None:
        done = self.tool(*args)
        self.assertEqual(done.returncode, 0, done.stderr)

    def text(self) -> list[str]:
        return [row.rstrip() for row in self.tool("text").stdout.decode().splitlines()]

    def batch(self, name: str, *lines: str) -> Path:
        path = self.drive / name
        path.write_bytes(dos_text("@ECHO OFF", *lines))
        return path

    def program(self, name: str) -> Path:
        shutil.copy(BUILD_DIR / "dos" / "test" / name, self.drive)
        return self.drive / name

    def live(self, *args, rows=24, columns=80, **extra) -> Pty:
        pty = Pty([self.pcscreen, "dos", *map(str, args)], self.env(**extra), rows, columns)
        self.ptys.append(pty)
        return pty

    def assert_terminal_given_back(self, pty: Pty):
        """The modes as they were, the normal screen, the cursor shown."""
        self.assertEqual(pty.modes(), pty.modes_before, "the terminal's modes were not restored")
        out = bytes(pty.received)
        for start, end in (("smcup", "rmcup"), ("civis", "cnorm")):
            start, end = capability(pty.term, start), capability(pty.term, end)
            if start:
                self.assertIn(start, out)
                self.assertGreater(out.rfind(end), out.rfind(start),
                                   f"{end!r} not sent after the last {start!r}")


class Refusals(LiveCase):
    """--live where it cannot be: one line and exit code 2, no DOSBox
    started, the image untouched."""

    def test_live_without_a_terminal_or_with_keys(self):
        go = self.batch("GO.BAT")
        self.screen("new")
        before = self.image.read_bytes()
        for args, words in (
                (["--live", go], "dos --live: standard input and output must be a terminal"),
                (["--live", "--keys", "1", go], "dos --live types what is typed on the terminal: "
                                                "it takes no --keys"),
                (["--live", "--headless", go], "dos takes --live or --headless, not both")):
            with self.subTest(args=args):
                done = self.tool("dos", *map(str, args))
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(words, done.stderr.decode().splitlines()[0])
                self.assertEqual(self.image.read_bytes(), before)


class TmuxCase(LiveCase):
    """Runs in a tmux pane, whose screen the test reads back."""

    def setUp(self):
        super().setUp()
        self.servers = 0
        self.socket = str(self.work / "tmux")

    def tearDown(self):
        self.tmux("kill-server")
        super().tearDown()

    def tmux(self, *words) -> subprocess.CompletedProcess:
        return subprocess.run(["tmux", "-u", "-S", self.socket, "-f", "/dev/null", *words],
                              capture_output=True, text=True, env=self.env())

    def start(self, script: str, rows: int, columns: int = 80):
        # A server of its own each time: a client that finds the socket of
        # a server still ending after kill-server is told "server exited
        # unexpectedly".
        self.servers += 1
        self.socket = str(self.work / f"tmux{self.servers}")
        started = self.tmux("new-session", "-d", "-x", str(columns), "-y", str(rows),
                            "sh", "-c", script)
        self.assertEqual(started.returncode, 0, started.stderr)

    def pane(self) -> list[str]:
        rows = self.tmux("capture-pane", "-p").stdout.split("\n")
        if rows and rows[-1] == "":
            rows.pop()
        return [row.rstrip() for row in rows]

    def wait_for(self, test, seconds=30) -> list[str]:
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if test(self.pane()):
                time.sleep(0.3)
                return self.pane()
            time.sleep(0.05)
        self.fail("not seen in time; the pane:\n" + "\n".join(self.pane()))

    def noted(self, pane: list[str], words: str) -> bool:
        """The note says words: on a row of the pane, or in its title."""
        title = self.tmux("display-message", "-p", "#{pane_title}").stdout
        return any(words in row for row in pane) or words in title

    def assert_shows_page(self, pane: list[str], page: list[str]):
        """Every row of the pane but a note's is a row of the page, in
        order: the window the terminal shows."""
        shown = [row for row in pane if not row.startswith("PC screen ")]
        for top in range(len(page) - len(shown) + 1):
            if page[top:top + len(shown)] == shown:
                return
        self.fail("the pane shows no window of the page:\n" + "\n".join(pane) +
                  "\nthe page:\n" + "\n".join(page))


@unittest.skipIf(NO_DOSBOX, "dosbox is not installed")
@unittest.skipIf(NO_TMUX, "tmux is not installed")
class Menu(TmuxCase):
    """examples/dos/MENU.BAT live in tmux, as a user's terminal shows it."""

    def test_a_key_typed_takes_its_branch_and_the_paint_is_the_image(self):
        for name in ("MENU.BAT", "MENU.TXT"):
            shutil.copy(ROOT / "examples" / "dos" / name, self.drive)
        # After the menu a wait that shows nothing, so that the pane can
        # be read with the last screen still painted.
        try_bat = self.batch("TRY.BAT", "CALL MENU.BAT", "CHOICE /C:x /N >NUL")
        for rows in (24, 25):
            with self.subTest(rows=rows):
                self.screen("new")
                self.start(f"{self.pcscreen} dos {try_bat}; echo \"exit $?\"; sleep 600", rows)
                self.wait_for(lambda pane: any("Press 1, 2 or 3." in row for row in pane))
                self.tmux("send-keys", "2")
                painted = self.wait_for(
                    lambda pane: any("L A S T   R E P O R T" in row for row in pane))
                self.assertEqual(len(painted), rows)
                if rows == 24:
                    # The leave key is named where the page is cut.
                    self.assertTrue(self.noted(painted, "Ctrl-] leaves"), painted)
                self.tmux("send-keys", "x")
                after = self.wait_for(lambda pane: any(row.startswith("exit ") for row in pane))
                page = self.text()
                self.assert_shows_page(painted, page)
                self.assertIn("B A C K U P   M E N U", "\n".join(page))
                self.assertIn("L A S T   R E P O R T", "\n".join(page))
                # The last screen as lines, down to its last row that shows
                # anything, and the shell's line under it.
                last = max(i for i, row in enumerate(page) if row)
                exit_row = next(i for i, row in enumerate(after) if row.startswith("exit "))
                # CHOICE's x is its first choice.
                self.assertEqual(after[exit_row], "exit 1")
                # (Rows of blanks count where they have colours.)
                shown = after[:exit_row]
                self.assertTrue(any(shown == page[end + 1 - len(shown):end + 1]
                                    for end in range(last, len(page))), after)
                self.assertEqual(self.tmux("display-message", "-p", "#{alternate_on}").stdout.strip(),
                                 "0")
                self.tmux("kill-server")


    def test_inside_pcscreen_run_the_host_shows_it(self):
        """The image is the host's screen: the PC's goes into it as it
        changes, and the host paints it; the keys go through the host."""
        for name in ("MENU.BAT", "MENU.TXT"):
            shutil.copy(ROOT / "examples" / "dos" / name, self.drive)
        self.screen("new")
        menu = self.drive / "MENU.BAT"
        self.start(f"{self.pcscreen} run -- sh -c '{self.pcscreen} dos {menu}; "
                   "echo \"exit $?\"; read line'", 26)
        self.wait_for(lambda pane: any("Press 1, 2 or 3." in row for row in pane))
        self.tmux("send-keys", "2")
        self.wait_for(lambda pane: any("exit 0" in row for row in pane))
        self.assertIn("L A S T   R E P O R T", "\n".join(self.text()))
        # The host ends with the shell, its sync folder gone.
        self.tmux("send-keys", "Enter")
        end = time.monotonic() + 10
        while list(self.tmp.iterdir()) and time.monotonic() < end:
            time.sleep(0.05)


@unittest.skipIf(NO_DOSBOX, "dosbox is not installed")
class Keys(LiveCase):
    """Each key as a terminal sends it reaches a program as int 16h gives
    it (KEYCHK /E, the enhanced keyboard's call, which has F11 and F12)."""

    XTERM = [
        (b"a", "1E61"), (b"Z", "2C5A"), (b"1", "0231"), (b"!", "0221"), (b" ", "3920"),
        ("é".encode(), "0082"),
        (b"\r", "1C0D"), (b"\t", "0F09"), (b"\x7f", "0E08"),
        (b"\x1b[A", "4800"), (b"\x1b[B", "5000"), (b"\x1b[D", "4B00"), (b"\x1b[C", "4D00"),
        (b"\x1bOA", "4800"), (b"\x1b[H", "4700"), (b"\x1b[F", "4F00"),
        (b"\x1b[5~", "4900"), (b"\x1b[6~", "5100"), (b"\x1b[2~", "5200"), (b"\x1b[3~", "5300"),
        (b"\x1bOP", "3B00"), (b"\x1bOQ", "3C00"), (b"\x1bOR", "3D00"), (b"\x1bOS", "3E00"),
        (b"\x1b[15~", "3F00"), (b"\x1b[17~", "4000"), (b"\x1b[18~", "4100"),
        (b"\x1b[19~", "4200"), (b"\x1b[20~", "4300"), (b"\x1b[21~", "4400"),
        (b"\x1b[23~", "8500"), (b"\x1b[24~", "8600"),
        (b"\x01", "1E01"), (b"\x03", "2E03"), (b"\x1a", "2C1A"),
        (b"\x1ba", "1E00"), (b"\x1bx", "2D00"), (b"\x1b1", "7800"),
        (b"\x1b[1;5C", "7400"), (b"\x1b[1;2P", "5400"),
    ]
    LINUX = [
        (b"q", "1071"), (b"\r", "1C0D"), (b"\t", "0F09"), (b"\x7f", "0E08"),
        (b"\x1b[A", "4800"), (b"\x1b[B", "5000"), (b"\x1b[D", "4B00"), (b"\x1b[C", "4D00"),
        (b"\x1b[1~", "4700"), (b"\x1b[4~", "4F00"),
        (b"\x1b[5~", "4900"), (b"\x1b[6~", "5100"), (b"\x1b[2~", "5200"), (b"\x1b[3~", "5300"),
        (b"\x1b[[A", "3B00"), (b"\x1b[[B", "3C00"), (b"\x1b[[C", "3D00"), (b"\x1b[[D", "3E00"),
        (b"\x1b[[E", "3F00"), (b"\x1b[17~", "4000"), (b"\x1b[18~", "4100"),
        (b"\x1b[19~", "4200"), (b"\x1b[20~", "4300"), (b"\x1b[21~", "4400"),
        (b"\x1b[23~", "8500"), (b"\x1b[24~", "8600"),
        (b"\x13", "1F13"), (b"\x1bq", "1000"),
    ]

    def typed(self, keys, term: str) -> list[str]:
        self.program("KEYCHK.COM")
        check = self.batch("KEYS.BAT", "KEYCHK /E >KEYS.TXT")
        self.screen("new")
        pty = self.live(check, TERM=term)
        self.assertTrue(pty.wait_for(b"\x1b["), pty.text())
        for sent, _ in keys:
            pty.send(sent)
            pty.pump(0.05)
        # Esc alone ends KEYCHK: after a pause, so that it is no Alt.
        pty.send(b"\x1b")
        self.assertEqual(pty.finish(), 0, pty.text())
        self.assert_terminal_given_back(pty)
        return (self.drive / "KEYS.TXT").read_text().split()

    def test_the_keys_as_xterm_sends_them(self):
        self.assertEqual(self.typed(self.XTERM, "xterm-256color"),
                         [word for _, word in self.XTERM] + ["011B"])

    def test_the_keys_as_the_linux_console_sends_them(self):
        self.assertEqual(self.typed(self.LINUX, "linux"),
                         [word for _, word in self.LINUX] + ["011B"])


@unittest.skipIf(NO_DOSBOX, "dosbox is not installed")
class Endings(LiveCase):
    """However a live run ends, the terminal is given back and the image
    is whole."""

    def waiting(self, **extra) -> Pty:
        wait = self.batch("WAIT.BAT", "ECHO before the pause", "PAUSE", "ECHO after the pause")
        self.screen("new")
        self.screen("put", "25", "1", "kept from before")
        self.before = self.image.read_bytes()
        pty = self.live(wait, **extra)
        # PAUSE's "Press any key to continue": the paint places each word.
        self.assertTrue(pty.wait_for(b"continue"), pty.text())
        pty.pump(0.2)
        return pty

    def assert_stopped_with_its_screen(self, pty: Pty, code: int, words: str):
        self.assertEqual(pty.finish(), code, pty.text())
        self.assert_terminal_given_back(pty)
        self.assertIn(words, pty.text())
        text = self.text()
        self.assertEqual(text[0], "before the pause")
        self.assertTrue(text[1].startswith("Press any key"), text)
        self.assertNotIn("after the pause", text)

    def test_the_leave_key(self):
        pty = self.waiting()
        pty.send(LEAVE)
        self.assert_stopped_with_its_screen(pty, 130, "stopped with Ctrl-] (its screen written back)")

    def test_sigterm_and_sighup(self):
        for number in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=number.name):
                pty = self.waiting()
                pty.process.send_signal(number)
                self.assert_stopped_with_its_screen(pty, 128 + number,
                                                    f"stopped by signal {int(number)}")

    def test_sigint_is_ctrl_c_for_dos(self):
        self.program("KEYCHK.COM")
        check = self.batch("KEYS.BAT", "KEYCHK /E >KEYS.TXT")
        self.screen("new")
        pty = self.live(check)
        self.assertTrue(pty.wait_for(b"\x1b["), pty.text())
        pty.pump(0.5)
        pty.process.send_signal(signal.SIGINT)
        pty.pump(0.5)
        pty.send(b"\x1b")
        self.assertEqual(pty.finish(), 0, pty.text())
        self.assertEqual((self.drive / "KEYS.TXT").read_text().split(), ["2E03", "011B"])

    def test_a_dosbox_killed(self):
        pty = self.waiting()
        dosbox = dosbox_under(pty.process.pid)
        self.assertIsNotNone(dosbox)
        os.kill(dosbox, signal.SIGKILL)
        self.assertEqual(pty.finish(), 125, pty.text())
        self.assert_terminal_given_back(pty)
        self.assertIn("DOSBox was killed by signal 9", pty.text())
        self.assertEqual(self.image.read_bytes(), self.before)

    def test_a_dosbox_that_never_answers(self):
        pty = self.waiting()
        dosbox = dosbox_under(pty.process.pid)
        self.assertIsNotNone(dosbox)
        os.kill(dosbox, signal.SIGSTOP)
        try:
            pty.send(b"x")
            pty.pump(0.5)
            pty.send(LEAVE)
            self.assert_stopped_with_its_screen(pty, 130, "stopped with Ctrl-]")
        finally:
            try:
                os.kill(dosbox, signal.SIGCONT)
            except ProcessLookupError:
                pass

    def test_a_terminal_that_hangs_up(self):
        pty = self.waiting()
        os.close(pty.master)
        pty.master = os.open("/dev/null", os.O_RDONLY)
        self.assertEqual(pty.process.wait(30), 128 + signal.SIGHUP)
        self.assertEqual(self.text()[0], "before the pause")


@unittest.skipIf(NO_DOSBOX, "dosbox is not installed")
class Modes(LiveCase):
    """Where a run is live and where not."""

    def test_the_timeout_of_a_live_run_writes_its_screen_back(self):
        wait = self.batch("WAIT.BAT", "ECHO before the pause", "PAUSE")
        self.screen("new")
        pty = self.live("--timeout", "3", wait)
        self.assertEqual(pty.finish(), 124, pty.text())
        self.assert_terminal_given_back(pty)
        self.assertIn("still running after 3 s: stopped (its screen written back)", pty.text())
        self.assertEqual(self.text()[0], "before the pause")

    def test_a_terminal_that_cannot_place_the_cursor_gets_the_rows_as_lines(self):
        wait = self.batch("WAIT.BAT", "ECHO before the pause", "PAUSE", "ECHO after the pause")
        self.screen("new")
        pty = self.live(wait, TERM="dumb")
        self.assertTrue(pty.wait_for(b"Press any key to continue"), pty.text())
        # The terminal's own modes: the line goes to DOS at its end.
        self.assertEqual(pty.modes(), pty.modes_before)
        pty.send(b"x\r")
        self.assertEqual(pty.finish(), 0, pty.text())
        self.assertNotIn(b"\x1b", pty.received)
        lines = pty.text().replace("\r", "").split("\n")
        self.assertIn("before the pause", lines)
        self.assertIn("after the pause", lines)
        self.assertEqual(self.text()[2], "after the pause")

    def test_the_linux_console_has_the_note_for_a_moment(self):
        """No title there: the note stands over a row of the page for two
        seconds, then the row is painted back."""
        wait = self.batch("WAIT.BAT", "ECHO before the pause", "PAUSE")
        self.screen("new")
        pty = self.live(wait, rows=25, TERM="linux")
        self.assertTrue(pty.wait_for(b"continue"), pty.text())
        self.assertIn(b"Ctrl-] leaves", pty.received)
        shown = len(pty.received)
        pty.pump(2.5)
        self.assertGreater(len(pty.received), shown, "the note's row was not painted back")
        pty.send(LEAVE)
        self.assertEqual(pty.finish(), 130, pty.text())
        self.assert_terminal_given_back(pty)

    def test_headless_and_keys_on_a_terminal_paint_nothing(self):
        show = self.batch("SHOW.BAT", "ECHO shown", "PAUSE")
        for args in (["--headless", "--keys", "x"], ["--keys", "x"]):
            with self.subTest(args=args):
                self.screen("new")
                pty = self.live(*args, show)
                self.assertEqual(pty.finish(), 0, pty.text())
                self.assertNotIn(capability("xterm-256color", "smcup"), pty.received)
                self.assertEqual(pty.modes(), pty.modes_before)
                self.assertEqual(self.text()[0], "shown")


@unittest.skipIf(NO_DOSBOX, "dosbox is not installed")
@unittest.skipIf(NO_TMUX, "tmux is not installed")
class Resize(TmuxCase):
    """The window follows the terminal's size and the program's modes."""

    def test_a_resize_moves_the_window(self):
        self.batch("LINES.BAT", *[f"ECHO line {n}" for n in range(1, 25)], "PAUSE >NUL")
        self.screen("new")
        self.start(f"{self.pcscreen} dos {self.drive / 'LINES.BAT'}; echo \"exit $?\"; sleep 600",
                   24)
        # The cursor on row 25: the window shows the page's foot.
        pane = self.wait_for(lambda pane: "line 24" in pane)
        self.assertNotIn("line 1", pane)
        self.tmux("resize-window", "-x", "80", "-y", "30")
        pane = self.wait_for(lambda pane: "line 1" in pane and "line 24" in pane)
        self.assertEqual(pane[0], "line 1")
        self.tmux("resize-window", "-x", "60", "-y", "24")
        self.wait_for(lambda pane: self.noted(pane, "columns 1-60"))
        self.tmux("send-keys", "x")
        pane = self.wait_for(lambda pane: "exit 0" in pane)

    def test_a_program_that_switches_to_40_columns_and_to_80x50(self):
        modechk = self.program("MODECHK.COM")
        self.screen("new")
        self.start(f"{self.pcscreen} dos {modechk} 40 50 80; echo \"exit $?\"; sleep 600", 24)
        pane = self.wait_for(lambda pane: "shape 40" in pane)
        self.assertTrue(all(len(row) <= 40 for row in pane if not row.startswith("PC screen")), pane)
        self.tmux("send-keys", "x")
        pane = self.wait_for(lambda pane: "shape 50" in pane)
        self.tmux("resize-window", "-x", "80", "-y", "52")
        pane = self.wait_for(lambda pane: len(pane) == 52 and pane[0] == "shape 50")
        self.tmux("send-keys", "x")
        self.wait_for(lambda pane: "shape 80" in pane)
        self.tmux("send-keys", "x")
        pane = self.wait_for(lambda pane: "exit 0" in pane)
        self.assertEqual(self.text()[0], "shape 80")


if __name__ == "__main__":
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--bin", type=Path, default=BIN_DIR)
    parser.add_argument("--build-dir", type=Path, default=BUILD_DIR)
    options, rest = parser.parse_known_args()
    BIN_DIR, BUILD_DIR = options.bin.resolve(), options.build_dir.resolve()
    unittest.main(argv=[sys.argv[0], *rest])
