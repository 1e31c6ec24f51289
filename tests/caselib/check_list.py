"""What each case sets up and checks, as plain lines, and the checks counted
per kind.  Two versions of a .cases file that list the same lines ask the
same of the programs, whatever form they are written in."""

from collections import Counter
from pathlib import Path

from . import cp437
from .model import Case

# One check each: the exit code, the standard output (when checked), an
# empty standard error (unless `stderr: any`), each row of a `text:` or
# `attrs:` block, each cursor and `unchanged: screen`.
KINDS = ("exit", "stdout", "stderr", "text", "attrs", "cursor", "unchanged")


def _shown(data: bytes) -> str:
    return '"' + cp437.show(data).replace('"', '\\"') + '"'


def setup_lines(case: Case, data_root: Path) -> list[str]:
    # The command line as typed: DOS is given it so, blanks and all.
    lines = [f"target {case.target}", f"run {case.program} [{case.command_line}]"]
    lines += [f"env {_shown(entry)}" for entry in case.env_entries]
    lines.append(f"console {'yes' if case.console else 'no'}")
    for entry in case.files:
        if entry.generator is not None:
            script = entry.generator.relative_to(data_root) if entry.generator.is_relative_to(data_root) else entry.generator
            lines.append(f"file {entry.name} = printed by {script} ({len(entry.data)} bytes)")
        elif entry.source is not None:
            source = entry.source.relative_to(data_root) if entry.source.is_relative_to(data_root) else entry.source
            lines.append(f"file {entry.name} = {source}")
        else:
            lines.append(f"file {entry.name} {'(directory)' if entry.is_dir else _shown(entry.data)}")
    # `new` makes a fresh image: what came before it leaves no trace.
    news = [index for index, command in enumerate(case.screen) if command[:1] == [b"new"]]
    for command in case.screen[news[-1] if news else 0:]:
        lines.append("screen " + " ".join(_shown(word) for word in command))
    return lines


def check_lines(case: Case) -> list[tuple[str, str]]:
    """(kind, description) for every check of the case."""
    checks = [("exit", f"exit {case.exit_code}")]
    if case.stdout is not None:
        checks.append(("stdout", f"stdout {_shown(case.stdout)}"))
    if not case.stderr_any:
        checks.append(("stderr", "stderr empty"))
    for kind, blocks in (("text", case.text), ("attrs", case.attrs)):
        for block in blocks:
            for index, row in enumerate(block.rows):
                checks.append((kind, f"{kind} page {block.page} line {block.line + index} "
                                     f"column {block.column} |{row}|"))
    for cursor in case.cursor:
        checks.append(("cursor", f"cursor page {cursor.page} {cursor.line} {cursor.column}"))
    if case.unchanged_screen:
        checks.append(("unchanged", "unchanged screen"))
    return checks


def listing(cases: list[Case], data_root: Path) -> list[str]:
    """Every case, its set-up and its checks, in file order."""
    out = []
    for case in cases:
        out.append(f"== {case.name}")
        out += ["  " + line for line in setup_lines(case, data_root)]
        out += ["  check " + text for _, text in check_lines(case)]
    return out


def count_line(name: str, cases: list[Case]) -> str:
    """`NAME: N cases, M checks (exit a, stdout b, ...)`."""
    kinds: Counter[str] = Counter(kind for case in cases for kind, _ in check_lines(case))
    parts = ", ".join(f"{kind} {kinds[kind]}" for kind in KINDS)
    return f"{name}: {len(cases)} cases, {sum(kinds.values())} checks ({parts})"
