"""Reading .cases files into cases, strictly: every fault is reported with
the file and line it is on.  tests/README.md describes the format.

A file holds defaults, cases (`== name` and its keys) and tables (`=== title`,
keys shared by the table's rows, and `rows:`, one case per row).  A row is
turned into the keys it stands for, so that a row and a case written out in
full go through the same checks and make the same Case."""

import functools
import re
import subprocess
import sys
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
    "rows": (True, False),
}

# Keys that a table's column may name: the cell is the key's value (for
# `stdout:`, its one line of output).  The other keys take blocks or belong
# to the table as a whole.
_COLUMN_KEYS = {"target", "dos-differs", "run", "env", "file", "console", "screen", "exit",
                "stdout", "stdout-hex", "stderr", "cursor", "unchanged"}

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
_COLUMN = re.compile(r"[a-z][a-z0-9_-]*\Z")
_PLACEHOLDER = re.compile(r"<([a-z][a-z0-9_-]*)>")


@dataclass
class _Entry:
    key: str
    value: str
    line: int
    block: list[tuple[int, str]] | None = None  # (line, text after the first '|')
    row: int | None = None  # a table's shared entry filled in for the row on this line


@dataclass
class _Section:
    name: str
    line: int
    entries: list[_Entry] = field(default_factory=list)
    faulty: bool = False
    table: bool = False         # `=== title`: the entries are shared by the rows


@dataclass
class _Row:
    """One case of a table: its cells as entries, and the values of the
    table's own columns, which stand for `<column>` in the shared keys."""
    name: str
    line: int
    entries: list[_Entry]
    values: dict[str, str]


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
    _no_rows(defaults, path, errors)
    if len(errors) > before:
        for section in sections:
            section.faulty = True
    cases: list[Case] = []
    names: dict[str, int] = {}
    for section in sections:
        if section.table:
            shared, rows = _table(section, path, errors)
        else:
            _no_rows(section.entries, path, errors)
            shared, rows = [], [_Row(section.name, section.line, section.entries, {})]
        for row in rows:
            if not row.name:
                continue
            if row.name in names:
                errors.append(FormatError(path, row.line, f"case name used before, on line {names[row.name]}"))
                continue
            names[row.name] = row.line
            own = _merge([_substitute(entry, row) for entry in shared], row.entries)
            case = _make_case(row.name, row.line, own, defaults, path, data_root, errors)
            if case is not None and not section.faulty:
                cases.append(case)
    # A fault in a table's shared keys is the same for each row: say it once.
    unique = {(error.line, error.message): error for error in errors}
    return cases, sorted(unique.values(), key=lambda error: error.line)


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
            table = line.startswith("===")
            current = _Section(line[3 if table else 2:].strip(), number, table=table)
            sections.append(current)
            if not current.name:
                _fault(errors, current, FormatError(
                    path, number, "a table header needs a title: `=== title`" if table
                    else "a case header needs a name: `== name`"))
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


def _no_rows(entries: list[_Entry], path: Path, errors: list[FormatError]) -> None:
    for entry in entries:
        if entry.key == "rows":
            errors.append(FormatError(path, entry.line, "`rows:` belongs to a table: `=== title`, its keys, then `rows:`"))


def _table(section: _Section, path: Path, errors: list[FormatError]) -> tuple[list[_Entry], list[_Row]]:
    """A table's shared keys and its rows.  A fault in the table as a whole
    (its header row, its columns) makes every row faulty; a fault in one row
    loses that row."""
    shared = [entry for entry in section.entries if entry.key != "rows"]
    rows_entry = next((entry for entry in section.entries if entry.key == "rows"), None)
    count = len(errors)
    _check_repeats(section.entries, path, errors)
    try:
        if rows_entry is None:
            raise _Fault("a table needs `rows:`, then its header row of column names and one row per case",
                         section.line)
        if rows_entry.value:
            raise _Fault("`rows:` takes no value on its line, only a block", rows_entry.line)
        block = rows_entry.block or []
        if len(block) < 2:
            raise _Fault("`rows:` needs a header row of column names and at least one row", rows_entry.line)
        header_line, header_text = block[0]
        columns = _columns(header_line, header_text, shared)
    except _Fault as fault:
        errors.append(FormatError(path, fault.line or section.line, str(fault)))
    if len(errors) > count:
        section.faulty = True
        return [], []
    rows = []
    for line, text in block[1:]:
        try:
            rows.append(_row(line, text, columns))
        except _Fault as fault:
            errors.append(FormatError(path, line, str(fault)))
    return shared, rows


def _columns(line: int, text: str, shared: list[_Entry]) -> list[str]:
    columns = _cells(text, line)
    seen = set()
    for column in columns:
        if not _COLUMN.match(column):
            raise _Fault(f"`{column}` is no column name (lower-case letters, digits, _ and -)", line)
        if column in seen:
            raise _Fault(f"column `{column}` given twice", line)
        seen.add(column)
        if column in KEYS and column not in _COLUMN_KEYS:
            raise _Fault(f"`{column}:` takes a block: give it among the table's keys, with `<column>`"
                         " where the rows differ", line)
    if "name" not in seen:
        raise _Fault("a table's header row names a `name` column: the case names", line)
    used = set()
    for entry in shared:
        for text_of_entry in [entry.value] + [block_text for _, block_text in entry.block or []]:
            used.update(_PLACEHOLDER.findall(text_of_entry))
    for column in columns:
        if column != "name" and column not in KEYS and column not in used:
            raise _Fault(f"column `{column}` is no key, and the table's keys use no `<{column}>`", line)
    return columns


def _cells(text: str, line: int) -> list[str]:
    """The cells of `| a | b |` (text after its first bar), blanks around
    each cell dropped.  A bar inside a repeat, `{|*1}`, is no separator."""
    cells = []
    cell: list[str] = []
    at = 0
    while at < len(text):
        repeat = _REPEAT.match(text, at)
        if repeat:
            cell.append(repeat.group(0))
            at = repeat.end()
            continue
        if text[at] == "|":
            cells.append("".join(cell).strip(" \t"))
            cell = []
        else:
            cell.append(text[at])
        at += 1
    if not cells or "".join(cell).strip(" \t"):
        raise _Fault("a row is written as cells between bars: | a | b |", line)
    return cells


def _row(line: int, text: str, columns: list[str]) -> _Row:
    cells = _cells(text, line)
    if len(cells) != len(columns):
        raise _Fault(f"the row has {len(cells)} cells, the header row {len(columns)}")
    entries = []
    values = {}
    name = ""
    for column, cell in zip(columns, cells):
        left_out = cell == "-"
        cell = expand_repeats(cell)
        if column == "name":
            if left_out or not cell:
                raise _Fault("a row needs its case's name")
            name = cell
        elif column in KEYS:
            if left_out:
                continue
            if column == "stdout":
                entries.append(_Entry("stdout", "", line, [(line, " " + cell)] if cell else []))
            else:
                entries.append(_Entry(column, cell, line, [] if KEYS[column][0] else None))
        else:
            if left_out:
                raise _Fault(f"`-` leaves a key out; column `{column}` needs a value in every row"
                             " (a literal - is {-*1})")
            values[column] = cell
    return _Row(name, line, entries, values)


def _substitute(entry: _Entry, row: _Row) -> _Entry:
    """A table's shared entry for one row: `<column>` stands for the row's
    value of the table's own column."""
    def fill(text: str) -> str:
        return _PLACEHOLDER.sub(lambda match: row.values.get(match.group(1), match.group(0)), text)
    value = fill(entry.value)
    block = None if entry.block is None else [(line, fill(text)) for line, text in entry.block]
    changed = value != entry.value or block != entry.block
    return _Entry(entry.key, value, entry.line, block, row.line if changed else None)


def _make_case(name: str, line: int, own: list[_Entry], defaults: list[_Entry], path: Path,
               data_root: Path, errors: list[FormatError]) -> Case | None:
    count = len(errors)
    _check_repeats(own, path, errors)
    entries = _merge(defaults, own)
    present = {e.key for e in entries}
    for required in ("run", "exit"):
        if required not in present:
            errors.append(FormatError(path, line, f"the case has no `{required}:`"))
    if len(errors) > count:
        return None

    fields: dict = {"key_lines": {}}
    for entry in entries:
        fields["key_lines"].setdefault(entry.key, entry.line)
        try:
            _apply(entry, fields, data_root)
        except _Fault as fault:
            message = str(fault) if entry.row is None else f"{fault} (in the row on line {entry.row})"
            errors.append(FormatError(path, fault.line or entry.line, message))
    if len(errors) > count:
        return None

    case = Case(name=name, path=path, line=line, **fields)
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


_PRINTED_BY = "printed by "


@functools.cache
def _generated(script: Path) -> bytes:
    """What a generator of a case's file prints: the file."""
    try:
        run = subprocess.run([sys.executable, str(script)], capture_output=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired) as err:
        raise _Fault(f"{script} cannot be run: {err}")
    if run.returncode != 0:
        last = run.stderr.decode(errors="replace").strip().splitlines()[-1:] or ["no message"]
        raise _Fault(f"{script} failed with exit code {run.returncode}: {last[0]}")
    return run.stdout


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
        printed, by, script = source.partition(_PRINTED_BY)
        full = data_root / (script.strip() if by and not printed else source)
        if not full.is_file():
            raise _Fault(f"no file {full}")
        if by and not printed:
            return FileEntry(name, entry.line, data=_generated(full), generator=full)
        return FileEntry(name, entry.line, source=full)
    if is_dir:
        raise _Fault("a directory is made empty: `file: dir/ = -`")
    data = b"".join(_encode(text, line) + b"\n" for line, text in _text_lines(entry))
    return FileEntry(name, entry.line, data=data)
