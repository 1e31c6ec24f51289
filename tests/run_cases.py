#!/usr/bin/env python3
"""Run .cases files -- black-box cases of the programs -- on a target and
report each failing case and a count.  tests/README.md describes the
format.

Exit code: 0 all selected cases passed, 1 some failed, 2 the files or the
command line are faulty (nothing is run then).
"""

import argparse
import os
import sys
from pathlib import Path

TESTS_DIR = Path(__file__).resolve().parent
sys.path.insert(0, str(TESTS_DIR))
sys.dont_write_bytecode = True  # keep the source tree clean

from caselib.case_format import parse_file  # noqa: E402
from caselib.check_list import count_line, listing  # noqa: E402
from caselib.check import check_case  # noqa: E402
from caselib.dos_limits import dos_problems  # noqa: E402
from caselib.model import Case, Result  # noqa: E402
from caselib.screen_tool import Pcscreen  # noqa: E402
from caselib.target import Target, TargetError, make_target  # noqa: E402


def parse_options(argv: list[str]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(description="Run black-box cases of the batkit programs.")
    parser.add_argument("files", nargs="+", metavar="FILE.cases", type=Path)
    parser.add_argument("--target", choices=("posix", "dos"), default="posix")
    parser.add_argument("--bin", dest="bin_dir", type=Path, default=TESTS_DIR.parent / "build" / "bin",
                        help="the POSIX programs and pcscreen (default: build/bin of the repository)")
    parser.add_argument("--dos-dir", type=Path, default=None,
                        help="the DOS programs, for --target dos (default: build/dos of the repository)")
    parser.add_argument("-k", dest="select", metavar="SUBSTRING", default=None,
                        help="run only the cases whose name holds SUBSTRING")
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 1,
                        help="cases run at the same time (posix)")
    parser.add_argument("--locale", metavar="NAME", default=None,
                        help="posix: run each case with LANG=NAME, unless it sets LANG, LC_ALL "
                             "or LC_CTYPE itself")
    parser.add_argument("--keep", action="store_true",
                        help="keep each case's directory and name it for failing cases")
    parser.add_argument("--count", action="store_true",
                        help="run nothing; count each file's cases and checks")
    parser.add_argument("--list", action="store_true",
                        help="run nothing; list every case's set-up and checks, then count them")
    options = parser.parse_args(argv)
    if options.locale is not None and options.target != "posix":
        parser.error("--locale is for --target posix")
    # The programs run in the cases' own directories.
    options.bin_dir = options.bin_dir.resolve()
    if options.dos_dir is None:
        options.dos_dir = options.bin_dir.parent / "dos"
    options.dos_dir = options.dos_dir.resolve()
    options.data_root = TESTS_DIR
    return options


def run_on(target: Target, cases: list[Case]) -> list[Result]:
    """The results of the cases on the target, in order.  On DOS, a case that
    DOS cannot run as written fails with the reasons, unrun."""
    blocked: dict[int, Result] = {}
    if target.name == "dos":
        for index, case in enumerate(cases):
            problems = dos_problems(case)
            if problems:
                reasons = "; ".join(f"line {line}: {reason}" for line, reason in problems)
                blocked[index] = Result(error=f"DOS cannot run this case ({reasons}); "
                                              f"give it `target: posix`")
    ran = iter(target.run_cases([case for index, case in enumerate(cases) if index not in blocked]))
    return [blocked[index] if index in blocked else next(ran) for index in range(len(cases))]


def main(argv: list[str]) -> int:
    sys.stdout.reconfigure(errors="backslashreplace")  # type: ignore[union-attr]
    options = parse_options(argv)
    cases = []
    errors = []
    per_file = []
    for path in options.files:
        found, faults = parse_file(path, options.data_root)
        if options.select is not None:
            found = [case for case in found if options.select in case.name]
        per_file.append((path, found))
        cases += found
        errors += faults
    if errors:
        for error in errors:
            print(error)
        print(f"{len(errors)} format error(s); nothing was run")
        return 2
    if options.list or options.count:
        for path, found in per_file:
            if options.list:
                print("\n".join([f"# {path.name}"] + listing(found, options.data_root)))
            print(count_line(path.name, found))
        return 0
    pcscreen = options.bin_dir / "pcscreen"
    if not (pcscreen.is_file() and os.access(pcscreen, os.X_OK)):
        print(f"run_cases: no pcscreen in {options.bin_dir} (build the tree, or name the directory with --bin)")
        return 2
    options.screen = Pcscreen(pcscreen)
    try:
        target = make_target(options)
    except TargetError as err:
        print(f"run_cases: {err}")
        return 2
    chosen = [case for case in cases if case.target in ("all", target.name)]
    skipped = len(cases) - len(chosen)
    results = run_on(target, chosen)
    failed = 0
    for case, result in zip(chosen, results):
        problems = check_case(case, result, options.screen)
        if problems:
            failed += 1
            print(f"FAIL {case.where}: {case.name}")
            for line in problems:
                print("    " + line)
            if result.workdir:
                print(f"    (kept in {result.workdir})")
    summary = f"{len(chosen) - failed} passed, {failed} failed"
    if skipped:
        summary += f", {skipped} skipped"
    print(summary)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
