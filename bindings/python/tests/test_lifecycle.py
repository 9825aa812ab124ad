# SPDX-License-Identifier: MIT
"""Opening and closing: printers of their own, one per port, closed on every way out."""

from __future__ import annotations

import ctypes.util
import gc
import os
import subprocess
import sys
import weakref

import pytest

import zev
from conftest import PORT, TIMEOUT_MS, TRACK2, port_held, wait_until


def no_printer_open() -> bool:
    return not port_held(PORT)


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


def test_second_open_of_a_port_is_refused_and_the_first_goes_on(virtual_printer):
    with zev.Printer(PORT, timeout_ms=TIMEOUT_MS) as first:
        # Under its own name, and under its device's path.
        for again in (PORT, f"{virtual_printer.link}:"):
            with pytest.raises(zev.AlreadyOpenError) as raised:
                zev.Printer(again, timeout_ms=TIMEOUT_MS)
            assert (raised.value.code, raised.value.function) == (102, "zev_open")
            assert "it is open already in this process, by the printer opened as COM7:" in \
                raised.value.message
        first.text("still open\n")
        assert first.status().ready
    # A closed printer's close must not close the next one.
    with zev.Printer(PORT, timeout_ms=TIMEOUT_MS) as second:
        first.close()
        assert not second.closed
        second.feed(1)


def test_two_printers_are_independent(virtual_printer, second_virtual_printer):
    with zev.Printer(PORT, timeout_ms=TIMEOUT_MS) as first, \
            zev.Printer(second_virtual_printer.port, timeout_ms=TIMEOUT_MS) as second:
        assert (first.device, second.device) == (str(virtual_printer.link),
                                                 str(second_virtual_printer.link))
        # A condition of one is not the other's; arming one leaves the other printing.
        virtual_printer.control("cover open")
        assert first.status().cover_open and second.status().ready
        second.arm_card_reader()
        with pytest.raises(zev.NotReadyError):
            second.text("armed\n")
        virtual_printer.reset()
        assert first.status().ready
        first.text("first\n")
        # Closing one leaves the other open.
        first.close()
        with pytest.raises(ValueError, match="closed"):
            first.text("closed\n")
        second.disarm_card_reader()
        second.text("second\n")
    assert not port_held(PORT) and not port_held(second_virtual_printer.port)
    assert 'text "first" (5 bytes)' in virtual_printer.log_lines()
    assert 'text "second" (6 bytes)' in second_virtual_printer.log_lines()
    assert 'text "armed" (5 bytes)' not in second_virtual_printer.log_lines()


def test_an_unclosed_printer_is_closed_when_dropped(virtual_printer):
    p = zev.Printer(PORT, timeout_ms=TIMEOUT_MS)
    p.arm_card_reader()
    virtual_printer.wait_armed()
    del p
    gc.collect()
    assert no_printer_open()
    assert virtual_printer.control("armed") == "ok not armed"


def test_the_close_returns_once_the_printer_has_taken_the_disarming(virtual_printer):
    # The next open of the port discards what the system has not yet handed to the printer,
    # which on a loaded machine can be the disarming a close has just sent: the reader would
    # stay armed. A printer that reads a byte in 100 ms shows whether the close waits for it.
    p = zev.Printer(PORT, timeout_ms=2000)
    p.arm_card_reader()
    virtual_printer.wait_armed()
    virtual_printer.control("throttle 10")
    try:
        p.close()
        armed = virtual_printer.control("armed")  # as the printer has read so far
    finally:
        virtual_printer.control("throttle off")
    assert armed == "ok not armed"


@pytest.mark.parametrize("raises", [False, True])
def test_a_printer_dropped_in_its_own_callback_is_closed_by_the_next_call(virtual_printer,
                                                                          raises):
    holder = [zev.Printer(PORT, timeout_ms=TIMEOUT_MS)]
    gone = weakref.ref(holder[0])

    def on_card(message):
        printer = holder.pop()  # the last reference but this frame's: gone on the return
        if raises:  # or with the exception, whose traceback holds the frame
            raise LookupError(f"{printer!r} was dropped")

    holder[0].on_card(on_card)
    holder[0].arm_card_reader()
    virtual_printer.swipe("", TRACK2)
    wait_until(lambda: gone() is None, "the callback to drop the printer")
    # The dropped printer is closed (and its reader disarmed) before the next one opens.
    with zev.Printer(PORT, timeout_ms=TIMEOUT_MS) as again:
        assert virtual_printer.control("armed") == "ok not armed"
        again.text("after the drop\n")


def test_a_printer_dropped_in_its_own_callback_is_closed_at_exit(virtual_printer):
    program = (
        "import time, weakref, zev\n"
        f"holder = [zev.Printer({PORT!r}, timeout_ms={TIMEOUT_MS})]\n"
        "gone = weakref.ref(holder[0])\n"
        "holder[0].on_card(lambda message: holder.clear())\n"
        "holder[0].arm_card_reader()\n"
        "print('armed', flush=True)\n"
        "while gone() is not None:\n    time.sleep(0.01)\n"
        "print('dropped', flush=True)\n")
    run = subprocess.Popen([sys.executable, "-c", program], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True)
    try:
        assert run.stdout is not None
        assert run.stdout.readline() == "armed\n", run.communicate(timeout=30)[1]
        virtual_printer.swipe("", TRACK2)
        out, err = run.communicate(timeout=30)
    finally:
        run.kill()
    assert (run.returncode, out, err) == (0, "dropped\n", "")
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
