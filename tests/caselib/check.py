"""Comparing what a case expects with what its run gave, into readable
lines that say what differs."""

import difflib

from . import cp437
from .model import Case, CursorCheck, Result, ScreenCheck
from .screen_tool import Pcscreen, ScreenToolError, ScreenView

_MEMORY = 32                   # where the video memory starts in a screen image
_SHOWN_ROWS = 10               # differing rows shown per check


def check_case(case: Case, result: Result, screen: Pcscreen) -> list[str]:
    """What is wrong with the result, one message per line; empty when the
    case passed."""
    problems: list[str] = []
    if result.error:
        problems.append(result.error)
    if result.exit_code is not None and result.exit_code != case.exit_code:
        problems.append(f"exit code {result.exit_code}, expected {case.exit_code}")
    elif result.exit_code is None and not result.error:
        problems.append("no exit code")
    if case.stdout is not None and not result.error and result.stdout != case.stdout:
        problems += _stdout_diff(case.stdout, result.stdout)
    elif result.error and result.stdout:
        problems.append("standard output:")
        problems += ["  " + line for line in _render_lines(result.stdout)]
    if result.stderr and (result.error or not case.stderr_any):
        problems.append("standard error:" if result.error or case.stderr_any else
                        "standard error was not empty:")
        problems += ["  " + line for line in result.stderr.decode("utf-8", "replace").splitlines()]
    if case.checks_screen and not result.error:
        problems += _screen_problems(case, result, screen)
    return problems


def _render_lines(data: bytes) -> list[str]:
    """Output bytes as `| text` lines, the way a stdout block is written."""
    lines = data.split(b"\n")
    last_open = lines[-1] != b""
    if not last_open:
        lines.pop()
    out = [("| " + cp437.show(line)) if line else "|" for line in lines]
    if last_open:
        out[-1] += "   (no newline at the end)"
    return out


def _stdout_diff(expected: bytes, actual: bytes) -> list[str]:
    want, got = _render_lines(expected), _render_lines(actual)
    if len(want) + len(got) <= 12:
        return (["standard output differs; expected:"] + ["  " + line for line in want or ["(nothing)"]]
                + ["actual:"] + ["  " + line for line in got or ["(nothing)"]])
    diff = difflib.unified_diff(want, got, "expected", "actual", lineterm="", n=2)
    return ["standard output differs:"] + ["  " + line for line in diff]


def _screen_problems(case: Case, result: Result, screen: Pcscreen) -> list[str]:
    if result.end_image is None:
        return ["no screen image after the run"]
    problems: list[str] = []
    if case.unchanged_screen and result.end_image != result.start_image:
        problems += _image_changes(result.start_image or b"", result.end_image)
    if not (case.text or case.attrs or case.cursor):
        return problems
    try:
        with screen.view(result.end_image) as view:
            for check in case.text:
                problems += _rows_problems("text", check, view.text(check.page), 1)
            for check in case.attrs:
                problems += _rows_problems("attrs", check, view.attrs(check.page), 2)
            for cursor in case.cursor:
                problems += _cursor_problems(cursor, view)
    except ScreenToolError as err:
        problems.append(f"reading the screen: {err}")
    return problems


def _page_note(page: int) -> str:
    return f" page {page}" if page else ""


def _rows_problems(what: str, check: ScreenCheck, rows: list[str], cell: int) -> list[str]:
    """Rows of the screen against the expected rows: `cell` characters of a
    row make one screen cell (1 for text, 2 for attrs)."""
    bad: list[str] = []
    start = (check.column - 1) * cell
    for index, want in enumerate(check.rows):
        line = check.line + index
        if line > len(rows):
            bad.append(f"  line {line}: beyond the screen, which has {len(rows)} lines")
            continue
        got = rows[line - 1][start:start + len(want)]
        if got == want:
            continue
        first = next((i for i, (a, b) in enumerate(zip(want, got)) if a != b), min(len(want), len(got)))
        column = check.column + first // cell
        label = f"  line {line}:"
        bad.append(f"{label} expected |{want}|")
        bad.append(f"{' ' * len(label)}   actual |{got}|" + ("   (the row ends early)" if len(got) < len(want) else ""))
        bad.append(f"{' ' * len(label)}           {' ' * (first - first % cell)}^ column {column}")
    if not bad:
        return []
    count = sum(1 for line in bad if "expected |" in line or "beyond" in line)
    header = f"{what}: {check.line} {check.column}{_page_note(check.page)} (line {check.source_line}): " \
             f"{count} of {len(check.rows)} rows differ"
    return [header] + bad[: 3 * _SHOWN_ROWS]


def _cursor_problems(check: CursorCheck, view: ScreenView) -> list[str]:
    got = view.cursor(check.page)
    if got == (check.line, check.column):
        return []
    return [f"cursor{_page_note(check.page)}: {got[0]} {got[1]}, expected {check.line} {check.column}"]


def _image_changes(before: bytes, after: bytes) -> list[str]:
    """`unchanged: screen` failed: say what changed, in screen terms."""
    if len(before) != len(after) or len(before) < _MEMORY:
        return [f"the screen image changed size: {len(before)} -> {len(after)} bytes"]
    notes = []
    names = {9: "video mode", 10: "columns", 11: "rows", 14: "active page"}
    for offset, name in names.items():
        if before[offset] != after[offset]:
            notes.append(f"{name} {before[offset]} -> {after[offset]}")
    if before[12:14] != after[12:14]:
        notes.append("page size changed")
    for page in range(8):
        at = 16 + 2 * page
        if before[at:at + 2] != after[at:at + 2]:
            notes.append(f"cursor of page {page} {before[at + 1] + 1} {before[at] + 1} -> "
                         f"{after[at + 1] + 1} {after[at] + 1}")
    columns = before[10] or 80
    page_size = int.from_bytes(before[12:14], "little") or 4096
    changed = [i for i in range(_MEMORY, len(before), 2) if before[i:i + 2] != after[i:i + 2]]
    if changed:
        page, place = divmod((changed[0] - _MEMORY), page_size)
        row, col = divmod(place // 2, columns)
        notes.append(f"{len(changed)} cells changed, the first at line {row + 1} column {col + 1}"
                     f" of page {page}")
    if not notes:
        notes.append("header bytes changed")
    return ["the screen changed: " + "; ".join(notes)]
