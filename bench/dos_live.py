#!/usr/bin/env python3
"""pcscreen dos live, measured where its user is: an 80x24 pseudo-terminal
whose output the measurement reads as a terminal would.

    bench/dos_live.py [--build DIR] [--keys N] [--idle SECONDS]

bench/table prints these rows after its own (rows()); alone, this prints
them by themselves.  It needs DOSBox and the DOS build (KEYCHK.COM).

- Key to echo: KEYCHK prints the BIOS's word of each key it reads as a line
  of four hex digits.  Each key is written to the terminal's master side at
  a random moment (20 to 60 ms after the last echo, so that the keys fall
  on every phase of DOSBox's timer), and its echo is in with the first
  paint after it (nothing else changes the screen while KEYCHK waits); the
  image afterwards holds every key's line, in order.
- CPU: MENU.BAT waits at its CHOICE; the user and system time of pcscreen
  and every process under it (the sandbox and DOSBox) over the seconds
  after it is painted, from /proc.
- Paints: a batch file that scrolls lines of seven lengths for ever, in
  DOSBox's own shell, so that every row changes all the time; each paint
  of the view starts by hiding the cursor, whose sequence is counted over
  the seconds.
"""
import argparse
import fcntl
import os
import random
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
ROWS, COLUMNS = 24, 80
CIVIS = b"\x1b[?25l"  # xterm's, which the view sends first in each paint
ECHO_CHARACTERS = "abcdefghijklmnopqrstuvwxyz0123456789,./;"
ESC = b"\x1b"


class Terminal:
    """pcscreen on a fresh 80x24 pseudo-terminal, its controlling one."""

    def __init__(self, argv, env):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))

        def controlling_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        self.process = subprocess.Popen(argv, env=env, stdin=slave, stdout=slave, stderr=slave,
                                        preexec_fn=controlling_terminal)
        os.close(slave)
        self.received = bytearray()

    def read(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return b""
        try:
            data = os.read(self.master, 1 << 16)
        except OSError:
            return b""
        self.received += data
        return data

    def wait_for(self, text, seconds=30):
        end = time.monotonic() + seconds
        while text not in self.received and time.monotonic() < end:
            self.read(0.05)
        if text not in self.received:
            sys.exit(f"bench/dos_live: {text!r} never painted")

    def close(self):
        if self.process.poll() is None:
            os.write(self.master, b"\x1d")  # Ctrl-]: the run ends
            end = time.monotonic() + 10
            while self.process.poll() is None and time.monotonic() < end:
                self.read(0.05)
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        os.close(self.master)


def cpu_seconds(pid):
    """The user and system time of pid and every process under it."""
    children, times = {}, {}
    tick = os.sysconf("SC_CLK_TCK")
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
        times[int(entry)] = (int(fields[11]) + int(fields[12])) / tick
    total, todo = 0.0, [pid]
    while todo:
        one = todo.pop()
        total += times.get(one, 0.0)
        todo += children.get(one, [])
    return total


def setup(work, build):
    drive = os.path.join(work, "drive")
    os.mkdir(drive)
    shutil.copy(os.path.join(build, "dos", "test", "KEYCHK.COM"), drive)
    for name in ("MENU.BAT", "MENU.TXT"):
        shutil.copy(os.path.join(ROOT, "examples", "dos", name), drive)
    # Seven lines of seven lengths: a scroll changes every row.
    with open(os.path.join(drive, "SCROLL.BAT"), "wb") as f:
        f.write(b"@ECHO OFF\r\n:AGAIN\r\n" +
                b"".join(b"ECHO another line" + b"." * n + b"\r\n" for n in range(7)) +
                b"GOTO AGAIN\r\n")
    env = dict(os.environ, PCSCREEN=os.path.join(work, "screen"), TMPDIR=work,
               HOME=work, TERM="xterm-256color", LC_ALL="C.UTF-8")
    for name in ("NO_COLOR", "COLORTERM", "PCSCREEN_HOST", "TMUX"):
        env.pop(name, None)
    return drive, env


def key_to_echo(pcscreen, drive, env, count):
    """The milliseconds from each key written to its echo painted."""
    subprocess.run([pcscreen, "new"], env=env, check=True)
    terminal = Terminal([pcscreen, "dos", os.path.join(drive, "KEYCHK.COM")], env)
    try:
        terminal.wait_for(CIVIS)
        time.sleep(1)
        terminal.read(0.1)
        latencies, typed = [], []
        for i in range(count):
            time.sleep(random.uniform(0.02, 0.06))
            while terminal.read(0):
                pass
            key = ECHO_CHARACTERS[i % len(ECHO_CHARACTERS)]
            typed.append(f"{bios_word(key):04X}")
            start = len(terminal.received)
            sent = time.monotonic()
            os.write(terminal.master, key.encode())
            while CIVIS not in terminal.received[start:]:
                if time.monotonic() - sent > 5:
                    sys.exit(f"bench/dos_live: no echo of {key!r} in 5 s")
                terminal.read(0.5)
            latencies.append((time.monotonic() - sent) * 1000)
        time.sleep(0.2)
        os.write(terminal.master, ESC)
        if terminal.process.wait(10) != 0:
            sys.exit("bench/dos_live: KEYCHK did not end")
        shown = subprocess.run([pcscreen, "text"], env=env, capture_output=True,
                               text=True).stdout.split()
        if shown[-1:] != ["011B"] or shown[:-1] != typed[-(len(shown) - 1):]:
            sys.exit(f"bench/dos_live: KEYCHK got other keys than typed: {shown[-5:]}")
        return latencies
    finally:
        terminal.close()


def bios_word(character):
    """The BIOS word of a US keyboard's key for character (KEYCHK prints
    it), for the characters of ECHO_CHARACTERS."""
    scans = {**{c: s for c, s in zip("1234567890", range(0x02, 0x0C))},
             **{c: s for c, s in zip("qwertyuiop", range(0x10, 0x1A))},
             **{c: s for c, s in zip("asdfghjkl;", range(0x1E, 0x28))},
             **{c: s for c, s in zip("zxcvbnm,./", range(0x2C, 0x36))}}
    return scans[character] << 8 | ord(character)


def idle_cpu(pcscreen, drive, env, seconds):
    """The share of one core that pcscreen and DOSBox take while MENU.BAT
    waits for a key."""
    subprocess.run([pcscreen, "new"], env=env, check=True)
    terminal = Terminal([pcscreen, "dos", os.path.join(drive, "MENU.BAT")], env)
    try:
        terminal.wait_for(b"Press")
        time.sleep(1)
        before, start = cpu_seconds(terminal.process.pid), time.monotonic()
        end = start + seconds
        while time.monotonic() < end:
            terminal.read(0.1)
        used = cpu_seconds(terminal.process.pid) - before
        return used / (time.monotonic() - start) * 100
    finally:
        terminal.close()


def paints_a_second(pcscreen, drive, env, seconds):
    subprocess.run([pcscreen, "new"], env=env, check=True)
    terminal = Terminal([pcscreen, "dos", os.path.join(drive, "SCROLL.BAT")], env)
    try:
        terminal.wait_for(b"another")
        time.sleep(0.5)
        start = len(terminal.received)
        begun = time.monotonic()
        while time.monotonic() - begun < seconds:
            terminal.read(0.05)
        return terminal.received[start:].count(CIVIS) / (time.monotonic() - begun)
    finally:
        terminal.close()


def rows(build, keys=200, idle_seconds=10, paint_seconds=5):
    """The rows: (work, measured, goal, met)."""
    pcscreen = os.path.join(build, "bin", "pcscreen")
    work = tempfile.mkdtemp(prefix="batkit-bench-dos-live-")
    try:
        drive, env = setup(work, build)
        latencies = sorted(key_to_echo(pcscreen, drive, env, keys))
        median = statistics.median(latencies)
        p99 = latencies[min(len(latencies) - 1, round(0.99 * (len(latencies) - 1)))]
        cpu = idle_cpu(pcscreen, drive, env, idle_seconds)
        paints = paints_a_second(pcscreen, drive, env, paint_seconds)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    yes = {True: "yes", False: "no"}
    return [
        (f"pcscreen dos live: key to echo painted, {keys} keys (KEYCHK)",
         f"median {median:.1f} ms, 99th percentile {p99:.1f} ms, most {latencies[-1]:.1f} ms",
         "median ≤ 30 ms, 99th percentile ≤ 60 ms", yes[median <= 30 and p99 <= 60]),
        (f"pcscreen dos live: CPU of pcscreen and DOSBox, {idle_seconds} s of MENU.BAT "
         "waiting for a key", f"{cpu:.1f} % of one core", "≤ 5 %", yes[cpu <= 5]),
        (f"pcscreen dos live: paints a second, a batch file scrolling for {paint_seconds} s",
         f"{paints:.0f}", "≥ 30", yes[paints >= 30]),
    ]


def print_rows(measured):
    print("| work | measured | goal | met |")
    print("|---|---|---|---|")
    for work, value, goal, met in measured:
        print(f"| {work} | {value} | {goal} | {met} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--keys", type=int, default=200)
    parser.add_argument("--idle", type=float, default=10)
    args = parser.parse_args()
    if shutil.which(os.environ.get("BATKIT_DOSBOX", "dosbox")) is None:
        sys.exit("bench/dos_live: dosbox is not installed")
    print_rows(rows(os.path.abspath(args.build), args.keys, args.idle))


if __name__ == "__main__":
    main()
