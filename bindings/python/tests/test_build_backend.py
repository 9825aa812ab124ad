# SPDX-License-Identifier: MIT
"""The package's wheel and source archive as build_backend.py writes them: a wheel that
installers and RECORD checkers accept, with exactly the package's files, the same bytes
from any copy of the sources, and a source archive that builds that very wheel."""

from __future__ import annotations

import base64
import hashlib
import os
import shutil
import subprocess
import sys
import tarfile
import zipfile
from email.parser import Parser
from pathlib import Path

import zev

PACKAGE_SOURCE = Path(__file__).resolve().parents[1]


def build(source: Path, kind: str, out: Path) -> Path:
    """Runs SOURCE/build_backend.py as the scripts do; returns the file it wrote."""
    done = subprocess.run([sys.executable, str(source / "build_backend.py"), kind, str(out)],
                          check=True, capture_output=True, text=True)
    return Path(done.stdout.strip())


def test_wheel_holds_the_package_with_its_metadata_and_a_true_record(tmp_path: Path) -> None:
    wheel = build(PACKAGE_SOURCE, "wheel", tmp_path)
    assert wheel.name == f"zev-{zev.__version__}-py3-none-any.whl"
    dist_info = f"zev-{zev.__version__}.dist-info"
    with zipfile.ZipFile(wheel) as archive:
        assert archive.testzip() is None
        members = {name: archive.read(name) for name in archive.namelist()}
        # Neither the time of the build nor the files' own: the same sources, the same bytes.
        assert {(i.date_time, i.external_attr >> 16) for i in archive.infolist()} == {
            ((1980, 1, 1, 0, 0, 0), 0o100644)}

    sources = {"zev/" + p.relative_to(PACKAGE_SOURCE / "src" / "zev").as_posix(): p.read_bytes()
               for p in (PACKAGE_SOURCE / "src" / "zev").rglob("*")
               if p.is_file() and "__pycache__" not in p.parts}
    assert {"zev/__init__.py", "zev/py.typed"} <= sources.keys()
    assert {n: d for n, d in members.items() if not n.startswith(dist_info)} == sources
    assert set(members) - set(sources) == {f"{dist_info}/{n}" for n in ("METADATA", "WHEEL",
                                                                        "RECORD")}

    # Every member but RECORD itself, with its sha256 (urlsafe base64 without padding) and
    # size, as installers read it.
    record = [line.split(",") for line in members[f"{dist_info}/RECORD"].decode().splitlines()]
    assert [r[0] for r in record] == list(members)
    assert record[-1] == [f"{dist_info}/RECORD", "", ""]
    for name, digest, size in record[:-1]:
        expected = base64.urlsafe_b64encode(hashlib.sha256(members[name]).digest()).rstrip(b"=")
        assert (digest, int(size)) == ("sha256=" + expected.decode(), len(members[name])), name

    wheel_file = Parser().parsestr(members[f"{dist_info}/WHEEL"].decode())
    assert (wheel_file["Wheel-Version"], wheel_file["Root-Is-Purelib"], wheel_file["Tag"]) == (
        "1.0", "true", "py3-none-any")
    metadata = Parser().parsestr(members[f"{dist_info}/METADATA"].decode("utf-8"))
    assert (metadata["Metadata-Version"], metadata["Name"], metadata["Version"]) == (
        "2.1", "zev", zev.__version__)
    assert metadata["Requires-Python"] == ">=3.9"
    assert metadata.get_payload() == (PACKAGE_SOURCE / "README.md").read_text(encoding="utf-8")


def test_wheel_is_the_same_from_a_worked_in_copy_and_from_the_source_archive(
        tmp_path: Path) -> None:
    original = build(PACKAGE_SOURCE, "wheel", tmp_path / "original").read_bytes()

    # A copy that has been worked in: other times and modes, compiled files, an editor's.
    copy = tmp_path / "copy"
    shutil.copytree(PACKAGE_SOURCE, copy, ignore=shutil.ignore_patterns("tests"))
    package = copy / "src" / "zev"
    for path in package.iterdir():
        os.utime(path, (1e9, 1e9))
        path.chmod(0o600)
    (package / "__pycache__").mkdir(exist_ok=True)
    (package / "__pycache__" / "printer.cpython-311.pyc").write_bytes(b"\x00")
    (package / ".printer.py.swp").write_bytes(b"\x00")
    assert build(copy, "wheel", tmp_path / "copy-out").read_bytes() == original

    sdist = build(PACKAGE_SOURCE, "sdist", tmp_path / "sdist")
    assert sdist.name == f"zev-{zev.__version__}.tar.gz"
    assert build(PACKAGE_SOURCE, "sdist", tmp_path / "sdist-again").read_bytes() == \
        sdist.read_bytes()
    with tarfile.open(sdist) as archive:
        assert all(m.name.startswith(f"zev-{zev.__version__}/") for m in archive.getmembers())
        archive.extractall(tmp_path / "unpacked")
    unpacked = tmp_path / "unpacked" / f"zev-{zev.__version__}"
    assert build(unpacked, "wheel", tmp_path / "from-sdist").read_bytes() == original
