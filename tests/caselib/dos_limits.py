"""What a case cannot express on DOS, where it runs from a batch file in
DOSBox: the shell cuts the command tail, takes < > | as redirections, and
SET upper-cases a variable's name, keeps one entry per name, makes only
NAME=value entries and removes a variable set to nothing.  Such cases are
reported, not run, on DOS."""

import re

from . import cp437
from .model import Case

COMMAND_TAIL_LIMIT = 126

_SHORT_NAME = re.compile(r"[A-Za-z0-9_$~!#%&'(){}^@`-]{1,8}(\.[A-Za-z0-9_$~!#%&'(){}^@`-]{1,3})?\Z")


def dos_problems(case: Case) -> list[tuple[int, str]]:
    """(line, reason) for each part of the case that DOS cannot run as written."""
    problems = []
    run_line = case.key_lines.get("run", case.line)
    # The command line as typed after the name, its separating blank included,
    # is the command tail DOS hands over; one character is one byte.
    if len(case.command_line) > COMMAND_TAIL_LIMIT:
        problems.append((run_line, f"the command line is {len(case.command_line)} characters; "
                                   f"DOS takes at most {COMMAND_TAIL_LIMIT}"))
    if any(ch in case.command_line for ch in "<>|"):
        problems.append((run_line, "the DOS shell takes < > | on a command line as redirections"))
    seen: set[bytes] = set()
    for (name, value), env_line in zip(case.env, case.env_lines):
        if value is None:
            problems.append((env_line, f"DOS SET cannot make the entry {cp437.show(name)}, which has no ="))
            continue
        if name.upper() in seen:
            problems.append((env_line, f"DOS SET keeps one entry per name; {cp437.show(name)} comes twice"))
        seen.add(name.upper())
        if name != name.upper():
            problems.append((env_line, f"DOS SET upper-cases the name {cp437.show(name)}"))
        if not value:
            problems.append((env_line, f"DOS SET with an empty value removes {cp437.show(name)}"))
    for case_file in case.files:
        for part in case_file.name.rstrip("/").split("/"):
            if not _SHORT_NAME.match(part):
                problems.append((case_file.line, f"{part} is not a DOS 8.3 file name"))
    return problems
