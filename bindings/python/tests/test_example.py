# SPDX-License-Identifier: MIT
"""examples/receipt.py and the README's receipt print on the virtual printer as they should."""

from __future__ import annotations

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import PORT, SOURCE_TREE, child_environment, wait_until
from test_printing import runs

EXAMPLE = SOURCE_TREE / "examples" / "receipt.py"
README = Path(__file__).resolve().parents[1] / "README.md"


def test_receipt_example(virtual_printer, tmp_path):
    if not EXAMPLE.exists():
        pytest.skip("not in the zev source tree")
    zxingcpp = pytest.importorskip("zxingcpp")
    image = pytest.importorskip("PIL.Image")
    run = subprocess.run(
        [sys.executable, str(EXAMPLE), "--port", PORT, "--wait", "10",
         "--sim-control", str(virtual_printer.control_path)],
        capture_output=True, text=True, timeout=60, env=os.environ)
    assert run.returncode == 0, run.stderr
    assert run.stdout == "card number: 411111******1111\n"
    log = virtual_printer.log_lines()
    assert 'text "Card: 411111******1111" (22 bytes)' in log
    assert not any("4111111111111111" in line for line in log)
    assert "Dziękuję · Ευχαριστώ · Спасибо" in "".join(text for _, text in runs(log))
    png = tmp_path / "receipt.png"
    virtual_printer.control(f"png {png}")
    found = {r.text for r in zxingcpp.read_barcodes(image.open(png))}
    assert {"RCPT-2026-0001", "https://example.com/r/0001"} <= found


def readme_receipt() -> str:
    """The program of the README's section "A receipt"."""
    text = README.read_text(encoding="utf-8")
    section = text[text.index("## A receipt"):]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


def test_the_readme_receipt(virtual_printer, tmp_path):
    zxingcpp = pytest.importorskip("zxingcpp")
    image = pytest.importorskip("PIL.Image")
    logo = SOURCE_TREE / "assets" / "logo.bmp"
    if not logo.exists():
        pytest.skip("not in the zev source tree")
    image.open(logo).save(tmp_path / "logo.png")  # a PNG logo beside the program
    program = readme_receipt()
    assert 'p.image("logo.png"' in program and len(program.splitlines()) == 10
    start = len(virtual_printer.log_lines())
    run = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True,
                         timeout=60, cwd=tmp_path,
                         env=child_environment(ZEV_PORT_COM1=str(virtual_printer.link)))
    assert run.returncode == 0, run.stderr
    # The receipt ends with its paper to tear it off by.
    wait_until(lambda: virtual_printer.log_lines()[-1:] == ["LF x 3"], "the receipt's end")
    log = virtual_printer.log_since(start)
    assert "GS v 0 36 x 96 (288 x 96 dots)" in log  # the logo, at its own width
    # Read back by the printer in the tables it was sent in, switched inside the line.
    assert "Dziękuję · Ευχαριστώ · Спасибо" in "".join(text for _, text in runs(log))
    png = tmp_path / "paper.png"
    virtual_printer.control(f"png {png}")
    found = {(r.format.name, r.text) for r in zxingcpp.read_barcodes(image.open(png))}
    assert ("QRCode", "https://example.com/r/0001") in found
