"""The places cases run in.  A target takes a list of cases and gives back
one result per case, in the same order, so that a target with a costly
start (DOSBox) can run them all in one go."""

import argparse
import importlib

from .model import Case, Result


class TargetError(Exception):
    """The target cannot run at all (not just one case failing)."""


class Target:
    name = ""

    def run_cases(self, cases: list[Case]) -> list[Result]:
        raise NotImplementedError


def make_target(options: argparse.Namespace) -> Target:
    """The target named by options.target.  Options carry bin_dir (the POSIX
    programs and pcscreen), dos_dir, jobs, keep, screen (the Pcscreen) and,
    for posix, locale."""
    if options.target == "posix":
        from .posix_target import PosixTarget
        return PosixTarget(options.bin_dir, options.screen, jobs=options.jobs, keep=options.keep,
                           locale=getattr(options, "locale", None))
    if options.target == "dos":
        # The DOSBox target lives in tests/dos/dosbox_target.py and offers
        # make_target(options) -> Target.
        try:
            module = importlib.import_module("dos.dosbox_target")
        except ModuleNotFoundError as err:
            if err.name not in ("dos", "dos.dosbox_target"):
                raise
            raise TargetError("the DOS target is not available (tests/dos/dosbox_target.py)") from None
        return module.make_target(options)
    raise TargetError(f"unknown target {options.target}")
