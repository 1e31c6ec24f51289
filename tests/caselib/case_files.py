"""Making a case's files and directories in its working directory."""

import shutil
from pathlib import Path

from .model import FileSpec


def make_files(directory: Path, files: list[FileSpec]) -> None:
    for spec in files:
        path = directory / spec.name.rstrip("/")
        if spec.is_dir:
            path.mkdir(parents=True, exist_ok=True)
            continue
        path.parent.mkdir(parents=True, exist_ok=True)
        if spec.source is not None:
            shutil.copyfile(spec.source, path)
        else:
            path.write_bytes(spec.data)
