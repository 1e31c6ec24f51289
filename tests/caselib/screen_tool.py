"""The screen images of the cases, made and read through the pcscreen tool."""

import contextlib
import os
import subprocess
import tempfile
from collections.abc import Iterator
from pathlib import Path

from . import cp437

TIMEOUT = 10


class ScreenToolError(Exception):
    pass


class Pcscreen:
    def __init__(self, program: Path):
        self.program = program

    def run(self, image: Path, args: list[bytes]) -> bytes:
        """pcscreen's standard output for one command on image."""
        argv = [os.fsencode(self.program), b"--screen", os.fsencode(image), *args]
        shown = "pcscreen " + " ".join(cp437.show(a) for a in args)
        try:
            # The C locale: the set-up's bytes are code page 437 already, and
            # a UTF-8 locale would have pcscreen put translate them.
            env = dict(os.environ, LC_ALL="C")
            proc = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT,
                                  env=env)
        except OSError as err:
            raise ScreenToolError(f"{shown}: cannot run {self.program}: {err.strerror}") from None
        except subprocess.TimeoutExpired:
            raise ScreenToolError(f"{shown}: timed out after {TIMEOUT} s") from None
        if proc.returncode != 0:
            message = proc.stderr.decode("utf-8", "replace").strip()
            raise ScreenToolError(f"{shown}: exit code {proc.returncode}" + (f": {message}" if message else ""))
        return proc.stdout

    def build(self, image: Path, setup: list[list[bytes]]) -> None:
        """Make the starting screen: a fresh image, then the set-up commands
        in order.  A set-up that starts with `new` makes the image itself."""
        commands = setup if setup and setup[0][:1] == [b"new"] else [[b"new"], *setup]
        for command in commands:
            self.run(image, command)

    @contextlib.contextmanager
    def view(self, image_bytes: bytes) -> Iterator["ScreenView"]:
        """A reader over a screen image held in memory."""
        with tempfile.TemporaryDirectory(prefix="batkit-view-") as tmp:
            image = Path(tmp) / "screen.img"
            image.write_bytes(image_bytes)
            yield ScreenView(self, image)


class ScreenView:
    """What pcscreen reports about one image, page by page, asked once each."""

    def __init__(self, tool: Pcscreen, image: Path):
        self.tool = tool
        self.image = image
        self._cache: dict[tuple[str, int], object] = {}

    def _ask(self, command: str, page: int) -> str:
        # Always name the page: pcscreen's own default is the active page.
        args = [command.encode(), b"--page", str(page).encode()]
        return self.tool.run(self.image, args).decode("utf-8", "replace")

    def _rows(self, command: str, page: int) -> list[str]:
        key = (command, page)
        if key not in self._cache:
            out = self._ask(command, page)
            rows = out.split("\n")
            if rows and rows[-1] == "":
                rows.pop()
            self._cache[key] = rows
        return self._cache[key]  # type: ignore[return-value]

    def text(self, page: int) -> list[str]:
        return self._rows("text", page)

    def attrs(self, page: int) -> list[str]:
        return [row.upper() for row in self._rows("attrs", page)]

    def cursor(self, page: int) -> tuple[int, int]:
        key = ("cursor", page)
        if key not in self._cache:
            words = self._ask("cursor", page).split()
            if len(words) != 2 or not all(w.isdigit() for w in words):
                raise ScreenToolError(f"pcscreen cursor said {' '.join(words)!r}, not LINE COLUMN")
            self._cache[key] = (int(words[0]), int(words[1]))
        return self._cache[key]  # type: ignore[return-value]
