#!/usr/bin/env python3
"""need_dosbox.py COMMAND...: runs COMMAND when DOSBox is installed; else
says so and exits with 77, which CTest counts as a skipped test."""

import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

from dos.dosbox import find_dosbox  # noqa: E402

SKIPPED = 77

if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: need_dosbox.py COMMAND...")
    if find_dosbox() is None:
        print("dosbox is not installed (apt-get install dosbox, or set BATKIT_DOSBOX): skipped")
        sys.exit(SKIPPED)
    os.execvp(sys.argv[1], sys.argv[1:])
