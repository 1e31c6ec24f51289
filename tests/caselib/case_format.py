"""Reading .cases files into cases, strictly: every fault is reported with
the file and line it is on.  tests/README.md describes the format."""

import re
from dataclasses import dataclass, field
from pathlib import Path

from . import cp437
from .dos_words import split_command_line
from .model import Case, CursorCheck, FileEntry, ScreenCheck


@dataclass
class FormatError:
    path: Path
    line: int
    message: str

    def __str__(self) -> str:
        return f"{self.path}:{self.line}: {self.message}"


class _Fault(Exception):
    def __init__(self, message: str, line: int | None = None):
        super().__init__(message)
        self.line = line


# key -> (takes a block, may be given more than once)
KEYS: dict[str, tuple[bool, bool]] = {
    "target": (False, False),
    "dos-differs": (False, False),
    "run": (False, False),
    "env": (False, True),
    "file": (True, True),
    "console": (False, False),
    "screen": (False, True),
    "exit": (False, False),
    "stdout": (True, False),
    "stdout-hex": (False, False),
    "stderr": (False, False),
    "text": (True, True),
    "attrs": (True, True),
    "cursor": (False, True),
    "unchanged": (False, False),
}

# Keys that stand for one another: a case's own entry of the group replaces
# the defaults' entries of the whole group.
_GROUP = {"stdout-hex": "stdout"}

# Repeatable keys whose defaults come first and the case's own entries after
# them; for every other key the case's own entries replace the defaults.
# (A case's own `screen: new` starts a fresh image anyway.)
_ADDED_TO_DEFAULTS = {"screen", "file", "text", "attrs", "cursor"}

_KEY_LINE = re.compile(r"([a-z][a-z-]*):(.*)\Z")
_PROGRAM = re.compile(r"[A-Za-z0-9_-]+\Z")
_REPEAT = re.compile(r"\{([^}]+?)\*(\d+)\}")
_HEX = re.compile(r"(?:[0-9A-Fa-f]{2})*\Z")


@dataclass
class _Entry:
    key: str
    value: str
    line: int
    block: list[tuple[int, str]] | None = None  # (line, text after the first '|')


@dataclass
class _Section:
    name: str
    line: int
    entries: list[_Entry] = field(default_factory=list)
    faulty: bool = False


def parse_file(path: Path, data_root: Path) -> tuple[list[Case], list[FormatError]]:
    """The cases of one file, and every fault found in it.  File sources of
    `file:` keys are looked up relative to data_root."""
    try:
        text = path.read_bytes().decode("utf-8")
    except UnicodeDecodeError as err:
        line = path.read_bytes()[: err.start].count(b"\n") + 1
        return [], [FormatError(path, line, "not UTF-8 text")]
    except OSError as err:
        return [], [FormatError(path, 0, f"cannot read: {err.strerror}")]
    return parse_text(text, path, data_root)


def parse_text(text: str, path: Path, data_root: Path) -> tuple[list[Case], list[FormatError]]:
    errors: list[FormatError] = []
    defaults, sections = _read_sections(text, path, errors)
    before = len(errors)
    _check_repeats(defaults, path, errors)
    if len(errors) > before:
        for section in sections:
            section.faulty = True
    cases: list[Case] = []
    names: dict[str, int] = {}
    for section in sections:
        if not section.name:
            continue
        if section.name in names:
            errors.append(FormatError(path, section.line,
                                      f"case name used before, on line {names[section.name]}"))
            continue
        names[section.name] = section.line
        case = _make_case(section, defaults, path, data_root, errors)
        if case is not None and not section.faulty:
            cases.append(case)
    errors.sort(key=lambda error: error.line)
    return cases, errors


def _read_sections(text: str, path: Path, errors: list[FormatError]) -> tuple[list[_Entry], list[_Section]]:
    top = _Section("", 0)  # the defaults, before the first case
    sections: list[_Section] = []
    current = top
    last: _Entry | None = None  # the entry a block line would belong to
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    for number, raw in enumerate(lines, 1):
        line = raw[:-1] if raw.endswith("\r") else raw
        if line.startswith("#"):
            continue
        if line.strip() == "":
            last = None
            continue
        if line.startswith("=="):
            current = _Section(line[2:].strip(), number)
            sections.append(current)
            if not current.name:
                _fault(errors, current, FormatError(path, number, "a case header needs a name: `== name`"))
            last = None
            continue
        if line.startswith("|"):
            if last is None:
                _fault(errors, current, FormatError(path, number, "a block line without a key"))
            elif not KEYS[last.key][0]:
                _fault(errors, current, FormatError(path, number, f"`{last.key}:` takes no block"))
                last = None
            else:
                assert last.block is not None
                last.block.append((number, line[1:]))
            continue
        match = _KEY_LINE.match(line)
        if not match:
            _fault(errors, current, FormatError(path, number, "expected `key: value`, `== name`, a `|` block line or a `#` comment"))
            last = None
            continue
        key, value = match.group(1), match.group(2).lstrip(" \t")
        if key != "env":
            # Trailing blanks are part of an environment value, and of
            # nothing else.
            value = value.rstrip(" \t")
        if key not in KEYS:
            _fault(errors, current, FormatError(path, number, f"unknown key `{key}`"))
            last = None
            continue
        entry = _Entry(key, value, number, [] if KEYS[key][0] else None)
        current.entries.append(entry)
        last = entry
    for section in sections:
        section.faulty = section.faulty or top.faulty
    return top.entries, sections


def _fault(errors: list[FormatError], section: _Section, error: FormatError) -> None:
    errors.append(error)
    section.faulty = True


def _check_repeats(entries: list[_Entry], path: Path, errors: list[FormatError]) -> None:
    seen: dict[str, int] = {}
    for entry in entries:
        if entry.key in seen and not KEYS[entry.key][1]:
            errors.append(FormatError(path, entry.line, f"`{entry.key}:` given twice (first on line {seen[entry.key]})"))
        seen.setdefault(entry.key, entry.line)
    if "stdout" in seen and "stdout-hex" in seen:
        errors.append(FormatError(path, seen["stdout-hex"], "give `stdout:` or `stdout-hex:`, not both"))


def _merge(defaults: list[_Entry], own: list[_Entry]) -> list[_Entry]:
    own_groups = {_GROUP.get(e.key, e.key) for e in own} - _ADDED_TO_DEFAULTS
    kept = [e for e in defaults if _GROUP.get(e.key, e.key) not in own_groups]
    return kept + own


def _make_case(section: _Section, defaults: list[_Entry], path: Path, data_root: Path,
               errors: list[FormatError]) -> Case | None:
    count = len(errors)
    _check_repeats(section.entries, path, errors)
    entries = _merge(defaults, section.entries)
    present = {e.key for e in entries}
    for required in ("run", "exit"):
        if required not in present:
            errors.append(FormatError(path, section.line, f"the case has no `{required}:`"))
    if len(errors) > count:
        return None

    fields: dict = {"key_lines": {}}
    for entry in entries:
        fields["key_lines"].setdefault(entry.key, entry.line)
        try:
            _apply(entry, fields, data_root)
        except _Fault as fault:
            errors.append(FormatError(path, fault.line or entry.line, str(fault)))
    if len(errors) > count:
        return None

    case = Case(name=section.name, path=path, line=section.line, **fields)
    if case.target == "all" and case.dos_differs is not None:
        errors.append(FormatError(path, case.key_lines["dos-differs"],
                                  "`dos-differs:` belongs to a case of `target: posix` or `target: dos`"))
    if len(errors) > count:
        return None
    return case


def _encode(text: str, line: int | None = None) -> bytes:
    try:
        return cp437.encode(text)
    except ValueError as err:
        raise _Fault(str(err), line) from None


def _no_value(entry: _Entry) -> None:
    if entry.value:
        raise _Fault(f"`{entry.key}:` takes no value on its line, only a block")


def _choice(entry: _Entry, choices: tuple[str, ...]) -> str:
    if entry.value not in choices:
        raise _Fault(f"`{entry.key}:` is one of " + ", ".join(choices))
    return entry.value


def _apply(entry: _Entry, fields: dict, data_root: Path) -> None:
    key, value = entry.key, entry.value
    if key == "target":
        fields["target"] = _choice(entry, ("all", "posix", "dos"))
    elif key == "dos-differs":
        if not value:
            raise _Fault("`dos-differs:` needs the reason")
        fields["dos_differs"] = value
    elif key == "run":
        program, _, _ = value.replace("\t", " ").partition(" ")
        if not program or not _PROGRAM.match(program):
            raise _Fault("`run:` starts with the program's name (letters, digits, _ and -)")
        command_line = value[len(program):]
        fields["program"] = program
        fields["command_line"] = command_line
        fields["args"] = [_encode(word) for word in split_command_line(command_line)]
    elif key == "env":
        name, equals, setting = value.partition("=")
        if not name.strip(" \t"):
            raise _Fault("`env:` is NAME=value (or an entry without =)")
        if name in ("PCSCREEN", "PCSCREEN_CONSOLE"):
            raise _Fault(f"{name} is set by the runner")
        fields.setdefault("env", []).append((_encode(name), _encode(setting) if equals else None))
        fields.setdefault("env_lines", []).append(entry.line)
    elif key == "file":
        fields.setdefault("files", []).append(_file_entry(entry, fields.get("files", []), data_root))
    elif key == "console":
        fields["console"] = _choice(entry, ("yes", "no")) == "yes"
    elif key == "screen":
        words = split_command_line(value)
        if not words:
            raise _Fault("`screen:` needs a pcscreen command")
        if "--screen" in words:
            raise _Fault("`screen:` commands work on the case's image; leave out --screen")
        fields.setdefault("screen", []).append([_encode(word) for word in words])
    elif key == "exit":
        if not re.fullmatch(r"\d{1,3}", value) or int(value) > 255:
            raise _Fault("`exit:` is a number from 0 to 255")
        fields["exit_code"] = int(value)
    elif key == "stdout":
        _no_value(entry)
        fields["stdout"] = b"".join(_encode(text, line) + b"\n" for line, text in _text_lines(entry))
    elif key == "stdout-hex":
        digits = re.sub(r"\s", "", value)
        if not _HEX.match(digits):
            raise _Fault("`stdout-hex:` is pairs of hex digits, e.g. 41 42 0a")
        fields["stdout"] = bytes.fromhex(digits)
    elif key == "stderr":
        fields["stderr_any"] = _choice(entry, ("any", "empty")) == "any"
    elif key in ("text", "attrs"):
        line, column, page = _position(entry)
        rows = _rows(entry, hex_cells=(key == "attrs"))
        fields.setdefault(key, []).append(ScreenCheck(line, column, page, rows, entry.line))
    elif key == "cursor":
        line, column, page = _position(entry)
        fields.setdefault("cursor", []).append(CursorCheck(line, column, page, entry.line))
    elif key == "unchanged":
        _choice(entry, ("screen",))
        fields["unchanged_screen"] = True


def _text_lines(entry: _Entry) -> list[tuple[int, str]]:
    """Block lines of the `| text` form: the text after "| ", or "" for a bare "|"."""
    out = []
    for line, text in entry.block or []:
        if text == "":
            out.append((line, ""))
        elif text.startswith(" "):
            out.append((line, text[1:]))
        else:
            raise _Fault("a block line here is `| text` (bar, blank, text) or a bare `|`", line)
    return out


def _position(entry: _Entry) -> tuple[int, int, int]:
    words = entry.value.split()
    if len(words) not in (2, 4) or (len(words) == 4 and words[2] != "page") \
            or not all(w.isdigit() for w in words[:2] + words[3:]):
        raise _Fault(f"`{entry.key}:` is LINE COLUMN, optionally followed by `page N`")
    line, column = int(words[0]), int(words[1])
    page = int(words[3]) if len(words) == 4 else 0
    if line < 1 or column < 1:
        raise _Fault("lines and columns count from 1")
    if page > 7:
        raise _Fault("pages are 0 to 7")
    return line, column, page


def expand_repeats(text: str) -> str:
    """`{X*N}` stands for N copies of X (X is one or more characters
    without `}`); `{{*1}` is a literal `{` where one could be misread."""
    return _REPEAT.sub(lambda m: m.group(1) * int(m.group(2)), text)


def _rows(entry: _Entry, hex_cells: bool) -> list[str]:
    rows = []
    for line, text in entry.block or []:
        text = text.rstrip(" \t")
        if len(text) < 2 or not text.endswith("|"):
            raise _Fault("a row is written between two bars: |...|", line)
        row = expand_repeats(text[:-1])
        if hex_cells:
            if not row or not _HEX.match(row):
                raise _Fault("an attribute row holds two hex digits per cell", line)
            row = row.upper()
        rows.append(row)
    if not rows:
        raise _Fault(f"`{entry.key}:` needs its rows as a block of |...| lines")
    return rows


def _file_entry(entry: _Entry, earlier: list[FileEntry], data_root: Path) -> FileEntry:
    name, equals, source = entry.value.partition("=")
    name, source = name.strip(), source.strip()
    parts = name.rstrip("/").split("/")
    if not name or name.startswith("/") or "\\" in name or any(p in ("", ".", "..") for p in parts):
        raise _Fault("`file:` names a relative path inside the case's directory (a/b.txt, dir/)")
    if any(case_file.name.rstrip("/") == name.rstrip("/") for case_file in earlier):
        raise _Fault(f"file {name} given twice")
    is_dir = name.endswith("/")
    if equals:
        if entry.block:
            raise _Fault("`file: NAME = SOURCE` takes no block; `file: NAME` takes its content as a block")
        if source == "-":
            return FileEntry(name, entry.line)
        if is_dir:
            raise _Fault("a directory is made empty: `file: dir/ = -`")
        if not source:
            raise _Fault("`file: NAME = SOURCE` needs the source (a path, or - for empty)")
        full = data_root / source
        if not full.is_file():
            raise _Fault(f"no file {full}")
        return FileEntry(name, entry.line, source=full)
    if is_dir:
        raise _Fault("a directory is made empty: `file: dir/ = -`")
    data = b"".join(_encode(text, line) + b"\n" for line, text in _text_lines(entry))
    return FileEntry(name, entry.line, data=data)
