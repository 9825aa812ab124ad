# SPDX-License-Identifier: MIT
"""examples/receipt.py prints the demo receipt on the virtual printer."""

from __future__ import annotations

import os
import subprocess
import sys

import pytest

from conftest import PORT, SOURCE_TREE

EXAMPLE = SOURCE_TREE / "examples" / "receipt.py"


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
    png = tmp_path / "receipt.png"
    virtual_printer.control(f"png {png}")
    found = {r.text for r in zxingcpp.read_barcodes(image.open(png))}
    assert {"RCPT-2026-0001", "https://example.com/r/0001"} <= found
