"""Starting DOSBox headless on a directory as drive C: and running one batch
file there.  DOSBox is found as `dosbox` on PATH, or named by the
environment variable BATKIT_DOSBOX.

The start follows the measured recipe: machine=vgaonly, cycles=max, no
sound, SDL's dummy video and audio drivers, and
`-c "mount c DIR" -c "c:" -c "call RUN.BAT" -c "exit"`.  DOSBox gets a
home directory of its own so that it writes nothing into the user's.
"""

import os
import shutil
import subprocess
import tempfile
import time
from collections.abc import Callable
from pathlib import Path

CONFIG = """\
[sdl]
fullscreen=false
output=surface
autolock=false
waitonerror=false
[dosbox]
machine=vgaonly
memsize=16
captures=capture
[render]
frameskip=10
[cpu]
core=normal
cputype=auto
cycles=max
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
serial3=disabled
serial4=disabled
[dos]
xms=true
ems=true
umb=true
keyboardlayout=none
[ipx]
ipx=false
[autoexec]
"""

# A run that makes no progress for this long is taken as hung.
STALL_TIMEOUT = 15.0


class DosboxError(Exception):
    pass


def find_dosbox() -> str | None:
    return shutil.which(os.environ.get("BATKIT_DOSBOX", "dosbox"))


def run_batch(drive: Path, batch: str, progress: Callable[[], int] | None = None,
              stall_timeout: float = STALL_TIMEOUT) -> bool:
    """Run the batch file `batch` (a name in `drive`) in DOSBox with `drive`
    as C:.  `progress` is asked now and then for a count that grows as the
    batch gets on; when it stays the same for `stall_timeout` seconds,
    DOSBox is stopped.  Returns True when DOSBox ended by itself, False
    when it was stopped."""
    dosbox = find_dosbox()
    if dosbox is None:
        raise DosboxError("dosbox is not installed (apt-get install dosbox, or set BATKIT_DOSBOX)")
    with tempfile.TemporaryDirectory(prefix="batkit-dosbox-") as home:
        config = Path(home) / "dosbox.conf"
        config.write_text(CONFIG)
        env = dict(os.environ, HOME=home, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        argv = [dosbox, "-noconsole", "-conf", str(config),
                "-c", f'mount c "{drive}"', "-c", "c:", "-c", f"call {batch}", "-c", "exit"]
        proc = subprocess.Popen(argv, cwd=home, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        seen = progress() if progress else 0
        last_change = time.monotonic()
        while True:
            try:
                proc.wait(timeout=0.05)
                return True
            except subprocess.TimeoutExpired:
                pass
            now_seen = progress() if progress else 0
            now = time.monotonic()
            if now_seen != seen:
                seen, last_change = now_seen, now
            elif now - last_change > stall_timeout:
                proc.kill()
                proc.wait()
                return False
