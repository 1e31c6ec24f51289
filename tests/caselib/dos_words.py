"""Splitting a command line into arguments the way the programs' DOS
start-up does.

Runs of blanks and tabs separate arguments.  A double quote starts or ends
a quoted stretch: inside it blanks and tabs belong to the argument, and the
quotes themselves are dropped, so "" alone is an empty argument and
a"b c"d is the one argument `ab cd`.  A quote left open runs to the end of
the line.  Nothing is upper-cased, and no other character is special.
"""

SEPARATORS = " \t"


def split_command_line(line: str) -> list[str]:
    words: list[str] = []
    current: list[str] = []
    started = False
    quoted = False
    for ch in line:
        if ch == '"':
            quoted = not quoted
            started = True
        elif ch in SEPARATORS and not quoted:
            if started:
                words.append("".join(current))
                current = []
                started = False
        else:
            current.append(ch)
            started = True
    if started:
        words.append("".join(current))
    return words
