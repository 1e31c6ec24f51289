"""Making a case's files and directories in its working directory."""

import shutil
from pathlib import Path

from .model import FileEntry


def make_files(directory: Path, files: list[FileEntry]) -> None:
    for case_file in files:
        path = directory / case_file.name.rstrip("/")
        if case_file.is_dir:
            path.mkdir(parents=True, exist_ok=True)
            continue
        path.parent.mkdir(parents=True, exist_ok=True)
        if case_file.source is not None:
            shutil.copyfile(case_file.source, path)
        else:
            path.write_bytes(case_file.data)
