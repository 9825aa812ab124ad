# SPDX-License-Identifier: MIT
"""Opening and closing: one printer at a time, closed on every way out."""

from __future__ import annotations

import ctypes.util
import gc
import os
import subprocess
import sys

import pytest

import zev
from conftest import PORT, TIMEOUT_MS


def no_printer_open() -> bool:
    return zev.library().GetStat() == 64


def test_context_manager_closes_on_an_exception(virtual_printer):
    with pytest.raises(LookupError):
        with zev.Printer(PORT, timeout_ms=TIMEOUT_MS) as p:
            p.text("before the failure\n")
            raise LookupError("the application failed")
    assert p.closed and no_printer_open()
    with pytest.raises(ValueError, match="closed"):
        p.text("after the close\n")
    p.close()  # a second close does nothing
    with zev.Printer(PORT, timeout_ms=TIMEOUT_MS) as again:
        again.feed(1)


def test_second_open_is_refused_and_the_first_goes_on(virtual_printer):
    with zev.Printer(PORT, timeout_ms=TIMEOUT_MS) as first:
        with pytest.raises(zev.AlreadyOpenError, match="COM7: is open in this process"):
            zev.Printer(PORT, timeout_ms=TIMEOUT_MS)
        first.text("still open\n")
        assert first.status().ready
    # A closed printer's close must not close the next one.
    with zev.Printer(PORT, timeout_ms=TIMEOUT_MS) as second:
        first.close()
        assert not second.closed
        second.feed(1)


def test_an_unclosed_printer_is_closed_when_dropped(virtual_printer):
    p = zev.Printer(PORT, timeout_ms=TIMEOUT_MS)
    p.arm_card_reader()
    virtual_printer.wait_armed()
    del p
    gc.collect()
    assert no_printer_open()
    assert virtual_printer.control("armed") == "ok not armed"


@pytest.mark.parametrize("library, says", [
    ("/nonexistent/libzev.so.1", "/nonexistent/libzev.so.1: "),
    (ctypes.util.find_library("m") or "libm.so.6", "not libzev (lacks PrinterOpen"),
])
def test_a_library_that_does_not_load(library, says):
    # In a fresh interpreter: the package loads the library once, on first use.
    program = ("import zev\n"
               "try:\n    zev.Printer('COM1:')\n"
               "except zev.LibraryNotFoundError as e:\n    print(e)\n")
    run = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True,
                         env={**os.environ, "ZEV_LIBRARY": library}, timeout=60)
    assert run.returncode == 0, run.stderr
    assert "set ZEV_LIBRARY to the library's path" in run.stdout and says in run.stdout
