"""What a case is and what running it gives back."""

from dataclasses import dataclass, field
from pathlib import Path


@dataclass
class FileEntry:
    """One entry of the case's working directory."""
    name: str                   # relative, '/'-separated; ends in '/' for a directory
    line: int
    source: Path | None = None  # copied from here; None: `data` is the content
    data: bytes = b""
    generator: Path | None = None  # the script that printed `data`

    @property
    def is_dir(self) -> bool:
        return self.name.endswith("/")


@dataclass
class ScreenCheck:
    """A `text:` or `attrs:` expectation: rows of the screen from a line and
    column on.  Attribute rows hold two upper-case hex digits per cell."""
    line: int                   # 1-based
    column: int                 # 1-based
    page: int
    rows: list[str]
    source_line: int


@dataclass
class CursorCheck:
    line: int                   # 1-based
    column: int                 # 1-based
    page: int
    source_line: int


@dataclass
class Case:
    name: str
    path: Path                  # the .cases file
    line: int                   # of the `==` header
    program: str                # the program's name, as typed (envtest)
    command_line: str           # what follows the name, as typed
    args: list[bytes]           # the command line split as DOS start-up does, in CP437
    exit_code: int
    target: str = "all"         # all, posix or dos
    dos_differs: str | None = None
    # The environment, in order: (name, value), value None for an entry
    # without '='.  A name may come more than once.
    env: list[tuple[bytes, bytes | None]] = field(default_factory=list)
    env_lines: list[int] = field(default_factory=list)            # the line of each entry
    files: list[FileEntry] = field(default_factory=list)
    console: bool = False
    screen: list[list[bytes]] = field(default_factory=list)  # pcscreen set-up commands
    stdout: bytes | None = None  # None: not checked
    stderr_any: bool = False
    text: list[ScreenCheck] = field(default_factory=list)
    attrs: list[ScreenCheck] = field(default_factory=list)
    cursor: list[CursorCheck] = field(default_factory=list)
    unchanged_screen: bool = False
    key_lines: dict[str, int] = field(default_factory=dict)  # key -> line of its first entry

    @property
    def where(self) -> str:
        return f"{self.path}:{self.line}"

    @property
    def env_entries(self) -> list[bytes]:
        """The environment as the strings of an environment block."""
        return [name if value is None else name + b"=" + value for name, value in self.env]

    @property
    def checks_screen(self) -> bool:
        return bool(self.text or self.attrs or self.cursor or self.unchanged_screen)


@dataclass
class Result:
    """What a target gives back for one case.

    `error` is set when the case could not be run to the end (the program is
    missing, it timed out or was killed, the screen could not be set up);
    the other fields then hold what there is.  `stderr` is None on a target
    without a separate error stream.  The images are the whole screen image
    files (pcscreen's format) as the program found and left them.
    """
    exit_code: int | None = None
    stdout: bytes = b""
    stderr: bytes | None = None
    start_image: bytes | None = None
    end_image: bytes | None = None
    error: str | None = None
    workdir: str | None = None  # kept directory of the case, when asked to keep them
