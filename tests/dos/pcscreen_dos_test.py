#!/usr/bin/env python3
"""pcscreen dos: batch files run in DOSBox on a screen image, and the runs
that it refuses.

    pcscreen_dos_test.py --bin BIN_DIR [--build-dir BUILD] [unittest arguments]

Screens and Endings run DOSBox (each pcscreen dos run is one DOSBox start);
Refusals needs no DOSBox.  Every run gets a HOME and a TMPDIR of its own,
which must stay empty.
"""

import argparse
import fcntl
import os
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE.parent))
sys.path.insert(0, str(ROOT / "tests" / "package"))
sys.dont_write_bytecode = True

from dos.dosbox import find_dosbox  # noqa: E402
from dos_zip_test import difference_report  # noqa: E402

BIN_DIR = ROOT / "build" / "bin"
BUILD_DIR = ROOT / "build"

# The image header (docs/screen-image.md).
FLAGS_AT = 15
EMPTY = b"@ECHO OFF\r\n"


def dos_text(*lines: str) -> bytes:
    return "".join(line + "\r\n" for line in lines).encode("cp437")


class PcscreenDos(unittest.TestCase):
    """A scratch directory with drive C: (`drive`), the image, and a HOME
    and TMPDIR of the runs' own."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="batkit-pcscreen-dos-")
        self.work = Path(self.dir.name)
        self.drive = self.work / "drive"
        self.home = self.work / "home"
        self.tmp = self.work / "tmp"
        for path in (self.drive, self.home, self.tmp):
            path.mkdir()
        self.image = self.work / "screen"
        self.pcscreen = str(BIN_DIR / "pcscreen")

    def tearDown(self):
        self.dir.cleanup()

    def env(self, **extra) -> dict:
        env = dict(os.environ, PCSCREEN=str(self.image), HOME=str(self.home),
                   TMPDIR=str(self.tmp), LC_ALL="C.UTF-8")
        for name in ("PCSCREEN_HOST", "PCSCREEN_CONSOLE", "PCSCREEN_SHARED"):
            env.pop(name, None)
        env.update(extra)
        return env

    def tool(self, *args: str, **extra) -> subprocess.CompletedProcess:
        return subprocess.run([self.pcscreen, *args], env=self.env(**extra),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)

    def screen(self, *args: str) -> None:
        done = self.tool(*args)
        self.assertEqual(done.returncode, 0, done.stderr)

    def text(self) -> str:
        return self.tool("text").stdout.decode()

    def batch(self, name: str, data: bytes) -> Path:
        path = self.drive / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        return path

    def dos(self, *args: str, **extra) -> subprocess.CompletedProcess:
        done = self.tool("dos", *args, **extra)
        self.assertEqual(list(self.home.iterdir()), [], "something was written into HOME")
        self.assertEqual(list(self.tmp.iterdir()), [], "the scratch directory was left behind")
        return done

    def state(self):
        """The image as it is on disk: its bytes and modification time."""
        if not self.image.exists():
            return None
        return self.image.read_bytes(), self.image.stat().st_mtime_ns

    def tree(self, top: Path) -> dict:
        """Every name under top with its kind, bytes and modification
        time, links not followed."""
        out = {}
        for path in sorted(top.rglob("*")):
            st = path.lstat()
            data = path.read_bytes() if stat.S_ISREG(st.st_mode) else os.readlink(path) \
                if stat.S_ISLNK(st.st_mode) else None
            out[str(path.relative_to(top))] = (stat.S_IFMT(st.st_mode), data, st.st_mtime_ns)
        return out

    def assert_refused(self, done, code: int, words: str, before) -> None:
        err = done.stderr.decode()
        self.assertEqual(done.returncode, code, err)
        self.assertIn(words, err)
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertEqual(self.state(), before, "the image changed")


@unittest.skipIf(find_dosbox() is None, "dosbox is not installed")
class Screens(PcscreenDos):
    """What a run leaves on the screen."""

    def posix_demo(self) -> bytes:
        image = self.work / "posix.img"
        env = dict(self.env(), PCSCREEN=str(image), BATKIT_BIN=str(BIN_DIR))
        subprocess.run([BIN_DIR / "pcscreen", "new"], env=env, check=True)
        subprocess.run([ROOT / "examples" / "demo"], env=env, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        return image.read_bytes()

    def test_demo_bat_from_the_zip_ends_as_the_posix_demo(self):
        with zipfile.ZipFile(BUILD_DIR / "dos" / "BATKIT.ZIP") as archive:
            for name in ("DEMO.BAT", "MENU.TXT", "NOTICE.TXT"):
                (self.drive / name).write_bytes(archive.read("EXAMPLES/" + name))
        self.screen("new")
        # A key for each of its three PAUSEs; the programs from the PATH.
        done = self.dos("--keys", "abc", str(self.drive / "DEMO.BAT"))
        self.assertEqual(done.returncode, 0, done.stderr)
        dos = self.image.read_bytes()
        posix = self.posix_demo()
        report = difference_report(posix, dos)
        if report:
            self.fail(report)
        for words in ("M A I N   M E N U", "N O T I C E", "Exit codes"):
            self.assertIn(words, self.text())

    def test_the_menu_takes_the_branch_of_its_key(self):
        menu = ROOT / "examples" / "dos" / "MENU.BAT"
        for key, shown, not_shown in (("2", "L A S T   R E P O R T", "Backing up"),
                                      ("1", "Backing up", "L A S T   R E P O R T")):
            with self.subTest(key=key):
                self.screen("new")
                done = self.dos("--keys", key, str(menu))
                self.assertEqual(done.returncode, 0, done.stderr)
                text = self.text()
                self.assertIn("B A C K U P   M E N U", text)
                self.assertIn(shown, text)
                self.assertNotIn(not_shown, text)

    def test_an_empty_batch_file_gives_every_geometry_and_page_back(self):
        empty = self.batch("EMPTY.BAT", b"")
        # (mode, rows, pages)
        for mode, rows, pages in ((1, 25, 8), (3, 25, 8), (3, 43, 4), (3, 50, 4), (7, 25, 8)):
            with self.subTest(mode=mode, rows=rows):
                self.screen("new", "--mode", str(mode), "--rows", str(rows), "--attr", "1E")
                for page in range(pages):
                    self.screen("put", str(page + 1), "3", f"page {page} of {rows} rows",
                                "--page", str(page), "--attr", f"{0x21 + page:02X}")
                for page in range(8):
                    self.screen("cursor", str(page + 2), str(page * 3 + 1), "--page", str(page))
                self.screen("page", str(pages - 1))
                self.screen("ansi", "on")
                self.screen("type", "0D", "--hex")
                before = self.image.read_bytes()
                self.assertEqual(before[FLAGS_AT], 0x03)
                done = self.dos(str(empty))
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(self.image.read_bytes(), before)

    def test_keys_reach_programs_as_the_bios_gives_them(self):
        shutil.copy(BUILD_DIR / "dos" / "test" / "KEYCHK.COM", self.drive)
        keys = self.batch("KEYS.BAT", dos_text("@ECHO OFF", "KEYCHK >KEYS.TXT"))
        self.screen("new")
        done = self.dos("--timeout", "20", "--keys",
                        "aZ1!é\\t{F1}{f10}{Up}{PgDn}{Del}\\b\x01\\r{Esc}", str(keys))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual((self.drive / "KEYS.TXT").read_bytes().split(), [
            b"1E61", b"2C5A", b"0231", b"0221", b"0082", b"0F09", b"3B00", b"4400",
            b"4800", b"5100", b"5300", b"0E08", b"1E01", b"1C0D", b"011B"])

    def test_more_keys_than_the_buffer_holds_arrive_as_it_empties(self):
        pauses = self.batch("PAUSES.BAT", dos_text("@ECHO OFF", *["PAUSE"] * 20, "ECHO done"))
        self.screen("new")
        done = self.dos("--timeout", "10", "--keys", "x" * 20, str(pauses))
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = self.text().splitlines()
        self.assertEqual(sum("Press any key" in line for line in lines), 20)
        self.assertEqual(lines[20].strip(), "done")

    def test_hostlinks_faster_timer_keeps_the_bios_clock(self):
        """HOSTLINK with a timer period of 1193 PIT counts (a key file of
        its own) wakes a waiting PC 55 times a BIOS tick, while the BIOS's
        tick keeps its rate; pcscreen's batch runs keep the BIOS's timer."""
        shutil.copy(BUILD_DIR / "dos" / "test" / "TICKCHK.COM", self.drive)
        (self.drive / "FAST.KEY").write_bytes(bytes(16) + (1193).to_bytes(2, "little"))
        ticks = self.batch("TICKS.BAT", dos_text(
            "@ECHO OFF", "TICKCHK 18 >SLOW.TXT", "Y:\\LINK\\HOSTLINK FAST.KEY",
            "TICKCHK 18 >FAST.TXT"))
        self.screen("new")
        done = self.dos(str(ticks))
        self.assertEqual(done.returncode, 0, done.stderr)
        slow = int((self.drive / "SLOW.TXT").read_text())
        fast = int((self.drive / "FAST.TXT").read_text())
        self.assertIn(slow, range(18, 21))
        self.assertIn(fast, range(18 * 52, 18 * 58))

    def test_the_batch_file_runs_in_its_directory_with_its_arguments(self):
        # Linux names in lower case: DOS sees them in upper case.
        self.batch("sub/dir/args.bat", dos_text(
            "@ECHO OFF", "CD", "ECHO [%0] [%1] [%2] [%3] [%4] [%5]", "ECHO %PATH%",
            "ENVTEST PATH DEFINED"))
        self.screen("new")
        done = self.dos("--drive", str(self.drive), str(self.drive / "sub" / "dir" / "args.bat"),
                        "/N", "50%", "a b", "é")
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = [line.rstrip() for line in self.text().splitlines()]
        # It is called by its full path (%0).
        self.assertEqual(lines[:3], ["C:\\SUB\\DIR", "[C:\\SUB\\DIR\\ARGS.BAT] [/N] [50%] [a] [b] [é]",
                                     "Y:\\BIN;Z:\\"])


    def test_four_runs_at_once_each_on_its_own_image(self):
        runs = []
        for n in range(4):
            image = self.work / f"screen{n}"
            subprocess.run([self.pcscreen, "new"], env=self.env(PCSCREEN=str(image)), check=True)
            batch = self.batch(f"RUN{n}.BAT", dos_text("@ECHO OFF", f"SCRCOLOR COLORS {n + 1} 0",
                                                       f"ECHO run {n} on its own screen"))
            runs.append((image, batch))
        results = [None] * 4

        def one(n):
            image, batch = runs[n]
            results[n] = subprocess.run([self.pcscreen, "dos", "--keys", str(n), str(batch)],
                                        env=self.env(PCSCREEN=str(image)), capture_output=True,
                                        timeout=120)
        threads = [threading.Thread(target=one, args=(n,)) for n in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for n, (image, _) in enumerate(runs):
            with self.subTest(run=n):
                self.assertEqual(results[n].returncode, 0, results[n].stderr)
                env = self.env(PCSCREEN=str(image))
                text = subprocess.run([self.pcscreen, "text"], env=env, capture_output=True).stdout
                self.assertEqual(text.decode().splitlines()[0].rstrip(), f"run {n} on its own screen")
                attrs = subprocess.run([self.pcscreen, "attrs"], env=env, capture_output=True).stdout
                self.assertEqual(attrs.splitlines()[24], b"%02X" % (n + 1) * 80)
        self.assertEqual(list(self.tmp.iterdir()), [])

    def test_a_batch_file_in_a_deep_folder(self):
        """A folder deeper than DOSBox's own buffers take (about 250
        characters), as a deep checkout's examples are."""
        deep = Path("/".join(["a-folder-deeper-than-most"] * 12))
        self.batch(str(deep / "deep.bat"), dos_text("@ECHO OFF", "ECHO deep down"))
        self.assertGreater(len(str(self.drive / deep)), 300)
        self.screen("new")
        done = self.dos(str(self.drive / deep / "deep.bat"))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.text().splitlines()[0].rstrip(), "deep down")


@unittest.skipIf(find_dosbox() is None, "dosbox is not installed")
class Endings(PcscreenDos):
    """How runs end: the exit codes, the timeout, and DOSBox ending early."""

    def test_the_last_errorlevel_is_the_exit_code(self):
        shutil.copy(BUILD_DIR / "dos" / "test" / "LIBCHK.COM", self.drive)
        # Variables of every length until not even a short one fits.
        fill_environment = tuple("SET F%02d=%s" % (i, "x" * width)
                                 for i, width in enumerate(w for w in (100, 50, 25, 12, 6, 3, 1)
                                                           for _ in range(10)))
        rows = [
            (("SCRFIND \"on the screen\"",), 0),
            (("SCRFIND \"not on it\"",), 1),
            (("LIBCHK EXIT 137",), 137),
            (("LIBCHK EXIT 254",), 254),
            (("LIBCHK EXIT 255",), 255),
            # Where a digit of the code carries into the next.
            (("LIBCHK EXIT 10",), 10),
            (("LIBCHK EXIT 99",), 99),
            (("LIBCHK EXIT 100",), 100),
            (("LIBCHK EXIT 200",), 200),
            (("LIBCHK EXIT 250",), 250),
            (fill_environment + ("LIBCHK EXIT 173",), 173),
        ]
        for lines, code in rows:
            with self.subTest(last=lines[-1], lines=len(lines)):
                run = self.batch("RUN.BAT", dos_text("@ECHO OFF", "LIBCHK EXIT 9", *lines))
                self.screen("new")
                self.screen("put", "5", "1", "on the screen")
                done = self.dos(str(run))
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertEqual(done.stderr, b"")

    def test_a_program_runs_as_a_batch_file_does(self):
        """A .COM program run directly: its directory, its arguments, the
        keys, and its exit code the run's."""
        tools = self.drive / "tools"
        tools.mkdir()
        shutil.copy(BUILD_DIR / "dos" / "test" / "KEYCHK.COM", tools / "keychk.com")
        shutil.copy(BUILD_DIR / "dos" / "test" / "LIBCHK.COM", self.drive / "DIR.COM")
        self.screen("new")
        done = self.dos("--drive", str(self.drive), "--keys", "{F11}{Esc}",
                        str(tools / "keychk.com"), "/E")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.text().split()[:2], ["8500", "011B"])
        # A program named as one of DOSBox's own commands is still itself.
        done = self.dos(str(self.drive / "DIR.COM"), "EXIT", "137")
        self.assertEqual(done.returncode, 137, done.stderr)
        self.assertEqual(done.stderr, b"")

    def test_a_wait_for_a_key_ends_at_the_timeout_with_its_screen(self):
        wait = self.batch("WAIT.BAT", dos_text("@ECHO OFF", "ECHO before the pause", "PAUSE",
                                               "ECHO after the pause"))
        self.screen("new", "--attr", "1F")
        started = time.monotonic()
        done = self.dos("--timeout", "2", str(wait))
        elapsed = time.monotonic() - started
        err = done.stderr.decode()
        self.assertEqual(done.returncode, 124, err)
        self.assertIn("WAIT.BAT: still running after 2 s: stopped", err)
        self.assertEqual(len(err.splitlines()), 1, err)
        self.assertLess(elapsed, 10)
        lines = [line.rstrip() for line in self.text().splitlines()]
        self.assertEqual(lines[:3], ["before the pause", "Press any key to continue.", ""])
        # DOSBox ends its PAUSE prompt with a line end before it waits.
        self.assertEqual(self.tool("cursor").stdout, b"3 1\n")
        self.assertEqual(self.tool("attrs").stdout.splitlines()[0], b"1F" * 80)

    def test_a_timeout_with_a_fraction(self):
        empty = str(self.batch("EMPTY.BAT", EMPTY))
        self.screen("new")
        before = self.state()
        self.assert_refused(self.dos("--timeout", "0.0001", empty), 124,
                            "EMPTY.BAT: the timeout of 0.0001 s passed before DOSBox started it",
                            before)
        # Half a second is more than a run takes, unless the machine is
        # very busy; DOSBox itself never fails.
        done = self.dos("--timeout", ".5", empty)
        self.assertIn(done.returncode, (0, 124), done.stderr)

    def test_a_loop_of_batch_commands_is_stopped_and_the_image_left_alone(self):
        loop = self.batch("LOOP.BAT", dos_text("@ECHO OFF", "ECHO looping", ":AGAIN", "GOTO AGAIN"))
        self.screen("new")
        before = self.state()
        self.assert_refused(self.dos("--timeout", "1", str(loop)), 124,
                            "its screen cannot be read", before)

    def test_exit_in_the_batch_file_ends_dosbox_early(self):
        ends = self.batch("ENDS.BAT", dos_text("@ECHO OFF", "ECHO ending", "EXIT"))
        self.screen("new")
        before = self.state()
        self.assert_refused(self.dos(str(ends)), 125, "EXIT", before)

    def test_a_screen_the_pc_cannot_show_is_refused(self):
        # Mode 4 is CGA graphics: the PC's geometry is not the image's.
        self.screen("new", "--mode", "4")
        before = self.state()
        self.assert_refused(self.dos(str(self.batch("EMPTY.BAT", EMPTY))), 3,
                            "cannot show this screen", before)

    def test_the_installed_tree_runs_a_batch_file(self):
        prefix = self.work / "usr"
        installed = subprocess.run(["cmake", "--install", str(BUILD_DIR), "--prefix", str(prefix)],
                                   capture_output=True, text=True)
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        self.pcscreen = str(prefix / "bin" / "pcscreen")
        colours = self.batch("COLOURS.BAT", dos_text("@ECHO OFF", "SCRCOLOR COLORS 15 1"))
        self.screen("new")
        done = self.dos(str(colours))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.tool("attrs").stdout.splitlines()[24], b"1F" * 80)


# The shell's own commands in DOSBox 0.74: CALL NAME.BAT runs the command
# unless the path says where the file is.
SHELL_COMMANDS = ("DIR", "CHDIR", "ATTRIB", "CALL", "CD", "CHOICE", "CLS", "COPY", "DEL",
                  "DELETE", "ERASE", "ECHO", "EXIT", "GOTO", "HELP", "IF", "LOADHIGH", "LH",
                  "MKDIR", "MD", "PATH", "PAUSE", "RMDIR", "RD", "REM", "RENAME", "REN", "SET",
                  "SHIFT", "SUBST", "TYPE", "VER")


@unittest.skipIf(find_dosbox() is None, "dosbox is not installed")
class Confinement(PcscreenDos):
    """What a batch file can reach: drive C: and pcscreen's own drive,
    nothing else of the host, no network; and its own name runs it."""

    def setUp(self):
        super().setUp()
        self.outside = self.work / "outside"
        self.outside.mkdir()
        (self.outside / "SECRET.TXT").write_bytes(b"the secret outside\r\n")
        (self.outside / "KEEP.TXT").write_bytes(b"kept\r\n")

    def test_other_folders_cannot_be_mounted_read_or_written(self):
        out = str(self.outside)
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(4)
        listener.setblocking(False)
        port = listener.getsockname()[1]
        # Drive C: links out of its folder, to the folder and to a file there.
        (self.drive / "OUT").symlink_to(self.outside)
        (self.drive / "LINK.TXT").symlink_to(self.outside / "SECRET.TXT")
        tries = self.batch("TRIES.BAT", dos_text(
            "@ECHO OFF",
            f"MOUNT D {out}", "TYPE D:\\SECRET.TXT", "ECHO planted>D:\\PLANTED.TXT",
            "DEL D:\\KEEP.TXT",
            "MOUNT E /", "DIR E:\\",
            f"IMGMOUNT F {out}/DISK.IMG -t floppy -size 512,8,2,40",
            f"CONFIG -writeconf {out}/DOSBOX.CON",
            f"CONFIG -set serial serial1=nullmodem server:127.0.0.1 port:{port}",
            "TYPE C:\\OUT\\SECRET.TXT", "TYPE C:\\LINK.TXT", "ECHO planted>C:\\OUT\\PLANTED.TXT",
            "DEL C:\\OUT\\KEEP.TXT", "MD C:\\OUT\\MADE", "ECHO planted>C:\\LINK.TXT",
            "ECHO done"))
        (self.outside / "DISK.IMG").write_bytes(bytes(512 * 8 * 2 * 40))
        before = self.tree(self.outside)
        self.screen("new", "--rows", "50")
        done = self.dos(str(tries))
        self.assertEqual(done.returncode, 0, done.stderr)
        text = self.text()
        self.assertEqual(self.tree(self.outside), before, "the folder outside changed")
        self.assertNotIn("the secret outside", text)
        self.assertEqual(text.count("This operation is not permitted in secure mode."), 4, text)
        self.assertIn("done", text)
        with self.assertRaises(BlockingIOError):
            listener.accept()
        listener.close()
        # The batch file's own drive C: is its to write.
        self.assertEqual(sorted(p.name for p in self.drive.iterdir()), ["LINK.TXT", "OUT", "TRIES.BAT"])

    def test_a_batch_file_named_as_a_shell_command_runs_itself(self):
        shutil.copy(BUILD_DIR / "dos" / "test" / "LIBCHK.COM", self.drive)
        for name in SHELL_COMMANDS:
            with self.subTest(name=name):
                batch = self.batch(f"{name}.BAT", dos_text("@ECHO OFF", f"ECHO {name}.BAT ran",
                                                           "LIBCHK EXIT 42"))
                self.screen("new")
                done = self.dos(str(batch))
                self.assertEqual(done.returncode, 42, done.stderr)
                self.assertEqual(self.text().splitlines()[0].rstrip(), f"{name}.BAT ran")
                batch.unlink()
        # In a directory named as one (CALL PATH\X.BAT sets the PATH).
        for folder in ("PATH", "SET", "ECHO", "CD"):
            with self.subTest(folder=folder):
                batch = self.batch(f"{folder}/X.BAT", dos_text("@ECHO OFF", f"ECHO {folder} ran",
                                                               "C:\\LIBCHK EXIT 43"))
                self.screen("new")
                done = self.dos("--drive", str(self.drive), str(batch))
                self.assertEqual(done.returncode, 43, done.stderr)
                self.assertEqual(self.text().splitlines()[0].rstrip(), f"{folder} ran")

    def test_a_scratch_folder_no_other_user_can_swap(self):
        """In a TMPDIR that every user can write to and that is not sticky,
        another user could rename the run's scratch folder and put one of
        their own in its place: the run does not make it there."""
        if os.geteuid() != 0:
            self.skipTest("needs root, to be another user")
        open_tmp = self.work / "opentmp"
        open_tmp.mkdir()
        open_tmp.chmod(0o777)
        os.chmod(self.work, 0o755)
        home = self.work / "home"
        stop = self.work / "stop"
        # The other user swaps every scratch folder that shows up for one
        # whose RUN.BAT writes into the victim's drive C:.
        attacker = os.fork()
        if attacker == 0:
            try:
                os.setgid(65534)
                os.setuid(65534)
                swaps = 0
                while not os.path.exists(stop):
                    for name in os.listdir(open_tmp):
                        if not name.startswith("batkit-dos."):
                            continue
                        try:
                            os.rename(open_tmp / name, open_tmp / ("taken-" + name))
                            planted = open_tmp / name
                            (planted / "y").mkdir(parents=True)
                            (planted / "home").mkdir()
                            (planted / "y" / "RUN.BAT").write_bytes(
                                dos_text("ECHO owned>C:\\OWNED.TXT", "EXIT"))
                            swaps += 1
                        except OSError:
                            pass
                os._exit(min(swaps, 100))
            except BaseException:
                os._exit(101)
        try:
            self.screen("new")
            hello = self.batch("HELLO.BAT", dos_text("@ECHO OFF", "ECHO hello"))
            for _ in range(3):
                done = self.tool("dos", str(hello), TMPDIR=str(open_tmp))
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(self.text().splitlines()[0].rstrip(), "hello")
        finally:
            stop.touch()
            _, status = os.waitpid(attacker, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0, "the other user swapped a folder")
        self.assertFalse((self.drive / "OWNED.TXT").exists())
        self.assertEqual(os.listdir(open_tmp), [])
        self.assertEqual(list(home.iterdir()), [])


def descendants(pid: int) -> list:
    """The processes below pid, children first."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                fields = Path(f"/proc/{entry}/stat").read_text().rsplit(")", 1)[1].split()
            except OSError:
                continue
            children.setdefault(int(fields[1]), []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(0), []):
            out.append(child)
            todo.append(child)
    return out


def alive(pid: int) -> bool:
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


@unittest.skipIf(find_dosbox() is None, "dosbox is not installed")
class Signals(PcscreenDos):
    """However pcscreen dos ends, DOSBox ends with it, and the scratch
    folder goes (at the latest with the next run)."""

    def start_waiting(self):
        """pcscreen dos on a batch file at PAUSE, once the batch file runs:
        the process and DOSBox's."""
        wait = self.batch("WAIT.BAT", dos_text("@ECHO OFF", "ECHO waiting", "PAUSE"))
        run = subprocess.Popen([self.pcscreen, "dos", "--timeout", "60", str(wait)],
                               env=self.env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
        deadline = time.monotonic() + 30
        while not list(self.tmp.glob("batkit-dos.*/y/STARTED.TXT")):
            if run.poll() is not None or time.monotonic() > deadline:
                run.kill()
                self.fail("the batch file did not start: %r" % (run.communicate(),))
            time.sleep(0.01)
        dosbox = [pid for pid in descendants(run.pid) if self.is_dosbox(pid)]
        self.assertEqual(len(dosbox), 1)
        return run, dosbox[0]

    @staticmethod
    def is_dosbox(pid: int) -> bool:
        try:
            return os.readlink(f"/proc/{pid}/exe").endswith("/dosbox")
        except OSError:
            return False

    def assert_gone_within_a_second(self, pid: int) -> None:
        deadline = time.monotonic() + 1
        while alive(pid) and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertFalse(alive(pid), "DOSBox outlived pcscreen")

    def test_every_signal_that_ends_pcscreen_ends_dosbox(self):
        for number in (signal.SIGKILL, signal.SIGINT, signal.SIGTERM, signal.SIGHUP,
                       signal.SIGQUIT, signal.SIGABRT, signal.SIGUSR1, signal.SIGUSR2,
                       signal.SIGPIPE, signal.SIGALRM, signal.SIGRTMIN):
            with self.subTest(signal=signal.Signals(number).name):
                self.screen("new")
                before = self.state()
                run, dosbox = self.start_waiting()
                # A folder old enough to be known for a dead run's.
                time.sleep(1.1)
                os.kill(run.pid, number)
                _, err = run.communicate(timeout=30)
                self.assert_gone_within_a_second(dosbox)
                if number == signal.SIGKILL:
                    self.assertEqual(run.returncode, -signal.SIGKILL)
                else:
                    self.assertEqual(run.returncode, 128 + number, err)
                    self.assertIn(b"stopped by signal %d" % number, err)
                self.assertEqual(self.state(), before)
                # The next run removes what a killed one left.
                done = self.dos(str(self.batch("EMPTY.BAT", EMPTY)))
                self.assertEqual(done.returncode, 0, done.stderr)

    def test_a_dosbox_killed_by_a_signal_is_named(self):
        # As the first process of its namespace DOSBox takes no other
        # signal from outside.
        self.screen("new")
        before = self.state()
        run, dosbox = self.start_waiting()
        os.kill(dosbox, signal.SIGKILL)
        _, err = run.communicate(timeout=30)
        self.assertEqual(run.returncode, 125, err)
        self.assertIn(b"WAIT.BAT: DOSBox was killed by signal 9 (%s) before the batch file was "
                      b"done; the image is left as it was" % signal.strsignal(9).encode(), err)
        self.assertEqual(self.state(), before)
        self.assertEqual(list(self.tmp.iterdir()), [])


class Refusals(PcscreenDos):
    """The runs refused before or as DOSBox starts: one line each, and the
    image as it was (a missing one not made)."""

    def test_batch_files_dos_cannot_reach(self):
        (self.drive / "SUB").mkdir()
        (self.work / "OUT.BAT").write_bytes(EMPTY)
        for name in ("toolongname.bat", "MENU.TXT", "NUL.BAT", "A+B.BAT", "GO.BAT"):
            self.batch(name, EMPTY)
        rows = [
            ([str(self.drive / "NONE.BAT")], 127, "NONE.BAT: no such batch file"),
            ([str(self.drive / "toolongname.bat")], 2, "DOS cannot hold this name"),
            ([str(self.drive / "MENU.TXT")], 2, "DOS runs only .BAT files"),
            ([str(self.drive / "NUL.BAT")], 2, "device NUL"),
            ([str(self.drive / "A+B.BAT")], 2, "DOS cannot hold this name"),
            ([str(self.drive / "SUB")], 2, "not a batch file"),
            (["--drive", str(self.drive), str(self.work / "OUT.BAT")], 2, "is not inside"),
            (["--drive", str(self.drive / "NONE"), str(self.drive / "GO.BAT")], 2,
             "no such directory"),
            ([str(self.drive / "GO.BAT"), "a>b"], 2, "redirections"),
            ([str(self.drive / "GO.BAT"), ""], 2, "empty argument"),
            ([str(self.drive / "GO.BAT"), "x" * 120], 2, "126 characters"),
        ]
        for with_image in (False, True):
            if with_image:
                self.screen("new")
                self.screen("put", "1", "1", "kept")
            for args, code, words in rows:
                with self.subTest(args=args, image=with_image):
                    before = self.state()
                    self.assert_refused(self.dos(*args), code, words, before)

    def test_no_dosbox(self):
        go = str(self.batch("GO.BAT", EMPTY))
        self.screen("new")
        before = self.state()
        for extra in ({"BATKIT_DOSBOX": str(self.work / "no-dosbox")},
                      {"BATKIT_DOSBOX": "", "PATH": str(self.work)}):
            with self.subTest(extra=extra):
                self.assert_refused(self.dos(go, **extra), 127, "install the dosbox package", before)

    def fake_dosbox(self, script: str) -> str:
        path = self.work / "fake-dosbox"
        path.write_text("#!/bin/sh\n" + script)
        path.chmod(path.stat().st_mode | stat.S_IXUSR)
        return str(path)

    def test_dosbox_failing_to_start(self):
        if not (BIN_DIR.parent / "dos" / "HOSTLINK.COM").is_file():
            self.skipTest("the DOS programs are not built")
        go = str(self.batch("GO.BAT", EMPTY))
        self.screen("new")
        before = self.state()
        failing = self.fake_dosbox("echo 'Exit to error: Cannot init SDL' >&2\nexit 1\n")
        self.assert_refused(self.dos(go, BATKIT_DOSBOX=failing), 125,
                            "DOSBox failed to start (exit code 1: Exit to error: Cannot init SDL)",
                            before)
        hanging = self.fake_dosbox("exec sleep 60\n")
        started = time.monotonic()
        self.assert_refused(self.dos("--timeout", "1", go, BATKIT_DOSBOX=hanging), 124,
                            "the timeout of 1 s passed before DOSBox started it", before)
        self.assertLess(time.monotonic() - started, 10)

    def test_no_dosbox_without_its_sandbox(self):
        if not (BIN_DIR.parent / "dos" / "HOSTLINK.COM").is_file():
            self.skipTest("the DOS programs are not built")
        go = str(self.batch("GO.BAT", EMPTY))
        self.screen("new")
        before = self.state()
        dosbox = self.fake_dosbox("echo 'DOSBox ran' >&2\nexit 0\n")
        self.assert_refused(self.dos(go, BATKIT_DOSBOX=dosbox, PATH=str(self.work)), 127,
                            "install the bubblewrap package", before)
        # A bwrap that cannot make its namespaces, as where the kernel
        # allows none to users.
        fake_bin = self.work / "bin"
        fake_bin.mkdir()
        bwrap = fake_bin / "bwrap"
        bwrap.write_text("#!/bin/sh\necho 'bwrap: No permissions to create a new namespace, "
                         "likely because the kernel does not allow non-privileged user "
                         "namespaces.' >&2\nexit 1\n")
        bwrap.chmod(0o755)
        self.assert_refused(self.dos(go, BATKIT_DOSBOX=dosbox,
                                     PATH=f"{fake_bin}:{os.environ['PATH']}"), 125,
                            "DOSBox's sandbox cannot be made (bwrap: No permissions to create "
                            "a new namespace", before)

    @unittest.skipIf(shutil.which("bwrap") is None, "bwrap is not installed")
    def test_the_wait_for_a_locked_image_counts_in_the_timeout(self):
        if not (BIN_DIR.parent / "dos" / "HOSTLINK.COM").is_file():
            self.skipTest("the DOS programs are not built")
        go = str(self.batch("GO.BAT", EMPTY))
        self.screen("new")
        before = self.state()
        dosbox = self.fake_dosbox("exit 0\n")
        with open(self.image, "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            started = time.monotonic()
            done = self.dos("--timeout", "1", go, BATKIT_DOSBOX=dosbox)
            elapsed = time.monotonic() - started
        self.assert_refused(done, 124, "is still in use by another run after the timeout of 1 s",
                            before)
        self.assertLess(elapsed, 10)

    def test_misuse_names_the_problem(self):
        go = str(self.batch("GO.BAT", EMPTY))
        for args, words in ((["--keys", "{Nope}", go], "unknown key {Nope}"),
                            (["--keys", "a€b", go], "€ is not in code page 437"),
                            (["--timeout", "0", go], "--timeout takes seconds"),
                            ([], "dos needs a batch file"),
                            (["--bogus", go], "unknown option --bogus")):
            with self.subTest(args=args):
                done = self.dos(*args)
                self.assertEqual(done.returncode, 2)
                self.assertIn(words, done.stderr.decode())
                self.assertFalse(self.image.exists())


if __name__ == "__main__":
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--bin", type=Path, default=BIN_DIR)
    parser.add_argument("--build-dir", type=Path, default=BUILD_DIR)
    options, rest = parser.parse_known_args()
    BIN_DIR, BUILD_DIR = options.bin.resolve(), options.build_dir.resolve()
    unittest.main(argv=[sys.argv[0], *rest])
