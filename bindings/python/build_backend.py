# SPDX-License-Identifier: MIT
"""The zev package's build backend: writes its wheel and source archive with nothing but the
standard library, so that pip builds it offline under any Python 3.9+ (no setuptools, no
wheel package). The package is pure Python: a wheel is a zip of src/zev/ and three metadata
files. The output depends only on the sources, never on the time or the machine.

pip uses it through pyproject.toml; scripts call it directly:
``python3 build_backend.py wheel|sdist DIR`` writes into DIR and prints the file's path.
"""

from __future__ import annotations

import argparse
import ast
import base64
import gzip
import hashlib
import io
import tarfile
import zipfile
from pathlib import Path
from typing import Any, Dict, List, Optional, Tuple

SOURCE = Path(__file__).resolve().parent
NAME = "zev"
SUMMARY = "Drives a mobile ESC/POS receipt printer with a magnetic card reader through libzev"
REQUIRES_PYTHON = ">=3.9"
LICENSE = "MIT"
CLASSIFIERS = [
    "License :: OSI Approved :: MIT License",
    "Programming Language :: Python :: 3",
    "Typing :: Typed",
    "Topic :: Printing",
]
TAG = "py3-none-any"
# Every member gets this time and mode: 1980-01-01, the earliest a zip can hold.
_ZIP_TIME = (1980, 1, 1, 0, 0, 0)
_TAR_TIME = 315532800
_FILE_MODE = 0o644


def version() -> str:
    """``__version__`` of src/zev/__init__.py, read without importing the package."""
    tree = ast.parse((SOURCE / "src" / NAME / "__init__.py").read_text(encoding="utf-8"))
    for node in tree.body:
        if (isinstance(node, ast.Assign) and len(node.targets) == 1
                and isinstance(node.targets[0], ast.Name) and node.targets[0].id == "__version__"
                and isinstance(node.value, ast.Constant) and isinstance(node.value.value, str)):
            return node.value.value
    raise RuntimeError(f"src/{NAME}/__init__.py sets no __version__ string")


def metadata() -> str:
    """The core metadata (METADATA in the wheel, PKG-INFO in the source archive), with
    README.md as the long description."""
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {NAME}",
        f"Version: {version()}",
        f"Summary: {SUMMARY}",
        f"License: {LICENSE}",
        f"Requires-Python: {REQUIRES_PYTHON}",
        *(f"Classifier: {c}" for c in CLASSIFIERS),
        "Description-Content-Type: text/markdown",
    ]
    return "\n".join(lines) + "\n\n" + (SOURCE / "README.md").read_text(encoding="utf-8")


def package_files() -> List[Tuple[str, Path]]:
    """The package's files as (name in the wheel, path), sorted: everything under src/zev/
    but compiled files and hidden ones (an editor's, say)."""
    root = SOURCE / "src"
    files = []
    for path in sorted((root / NAME).rglob("*")):
        parts = path.relative_to(root).parts
        if (path.is_dir() or "__pycache__" in parts or path.suffix in (".pyc", ".pyo")
                or any(p.startswith(".") for p in parts)):
            continue
        files.append(("/".join(parts), path))
    return files


def _record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def _add(archive: zipfile.ZipFile, name: str, data: bytes) -> None:
    info = zipfile.ZipInfo(name, _ZIP_TIME)
    info.create_system = 3  # Unix, so that the mode below is read
    info.external_attr = (0o100000 | _FILE_MODE) << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    archive.writestr(info, data)


def build_wheel(wheel_directory: str, config_settings: Optional[Dict[str, Any]] = None,
                metadata_directory: Optional[str] = None) -> str:
    """PEP 517: writes zev-VERSION-py3-none-any.whl into wheel_directory, returns its name."""
    dist_info = f"{NAME}-{version()}.dist-info"
    members = [(name, path.read_bytes()) for name, path in package_files()]
    members.append((f"{dist_info}/METADATA", metadata().encode("utf-8")))
    members.append((f"{dist_info}/WHEEL", (
        "Wheel-Version: 1.0\n"
        "Generator: zev build_backend\n"
        "Root-Is-Purelib: true\n"
        f"Tag: {TAG}\n").encode()))
    record = "".join(_record_line(n, d) + "\n" for n, d in members) + f"{dist_info}/RECORD,,\n"
    members.append((f"{dist_info}/RECORD", record.encode()))

    filename = f"{NAME}-{version()}-{TAG}.whl"
    target = Path(wheel_directory) / filename
    partial = target.with_name(filename + ".part")
    with zipfile.ZipFile(partial, "w") as archive:
        for name, data in members:
            _add(archive, name, data)
    partial.replace(target)
    return filename


def build_sdist(sdist_directory: str, config_settings: Optional[Dict[str, Any]] = None) -> str:
    """PEP 517: writes zev-VERSION.tar.gz (what building the wheel reads, and PKG-INFO) into
    sdist_directory, returns its name."""
    top = f"{NAME}-{version()}"
    members = [("PKG-INFO", metadata().encode("utf-8"))]
    for name in ("README.md", "build_backend.py", "pyproject.toml"):
        members.append((name, (SOURCE / name).read_bytes()))
    members += [("src/" + name, path.read_bytes()) for name, path in package_files()]

    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.PAX_FORMAT) as archive:
        for name, data in sorted(members):
            info = tarfile.TarInfo(f"{top}/{name}")
            info.size = len(data)
            info.mode = _FILE_MODE
            info.mtime = _TAR_TIME
            archive.addfile(info, io.BytesIO(data))
    filename = f"{top}.tar.gz"
    target = Path(sdist_directory) / filename
    partial = target.with_name(filename + ".part")
    with open(partial, "wb") as out, gzip.GzipFile("", "wb", fileobj=out, mtime=0) as gz:
        gz.write(buffer.getvalue())
    partial.replace(target)
    return filename


def main() -> None:
    parser = argparse.ArgumentParser(description="Builds the zev package's wheel or sdist.")
    parser.add_argument("kind", choices=["wheel", "sdist"])
    parser.add_argument("directory", type=Path)
    args = parser.parse_args()
    args.directory.mkdir(parents=True, exist_ok=True)
    directory = str(args.directory)
    name = build_wheel(directory) if args.kind == "wheel" else build_sdist(directory)
    print(args.directory.resolve() / name)


if __name__ == "__main__":
    main()
