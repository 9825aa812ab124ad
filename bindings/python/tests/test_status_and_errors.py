# SPDX-License-Identifier: MIT
"""The printer's status, and failures raised as exceptions with their result codes."""

from __future__ import annotations

import re

import pytest

import zev
from conftest import PORT, SOURCE_TREE, TIMEOUT_MS, VirtualPrinter


@pytest.mark.parametrize("condition, cover_open, paper_end, error, words", [
    ("cover open", True, False, False, "cover open"),
    ("paper end", False, True, False, "paper end"),
    ("error on", False, False, True, "error"),
])
def test_status_with_a_condition(printer, virtual_printer, condition, cover_open, paper_end,
                                 error, words):
    virtual_printer.control(condition)
    status = printer.status()
    assert not status.ready
    assert (status.cover_open, status.paper_end, status.error) == (cover_open, paper_end, error)
    assert str(status) == f"{words}, battery 5"

    # Printing is refused, with the reason, and nothing is sent ...
    sent = virtual_printer.received()
    with pytest.raises(zev.NotReadyError) as refused:
        printer.text("refused\n")
    assert (refused.value.code, refused.value.state) == (32, status.state)
    assert str(refused.value) == f"PrintText: 32: printer not ready ({words})"
    assert virtual_printer.received() == sent

    # ... until a check finds the printer ready again.
    virtual_printer.reset()
    assert printer.status().ready
    printer.text("printed\n")


def test_battery(printer, virtual_printer):
    virtual_printer.control("battery 3")
    assert printer.battery == 3


def no_status_reply(p: zev.Printer, vp: VirtualPrinter) -> None:
    vp.control("silent on status")
    p.status()


def assert_raised(raised, code, function):
    """The exception carries the code, its meaning and the C function that returned it."""
    assert isinstance(raised.value, zev.ZevError)
    assert (raised.value.code, raised.value.function) == (code, function)
    assert raised.value.meaning == zev.meaning(code)
    assert str(raised.value).startswith(f"{function}: {code}: {zev.meaning(code)}")


@pytest.mark.parametrize("fails, error, code, function", [
    (lambda p, vp: no_status_reply(p, vp), zev.NoReplyError, 301, "CheckPrinter"),
    (lambda p, vp: (p.arm_card_reader(), p.raw(b"\x10\x04\x02", reply=1)),
     zev.CardReaderError, 8, "DirectIO"),
    (lambda p, vp: (p.arm_card_reader(), p.feed(1)), zev.NotReadyError, 32, "LineFeed"),
])
def test_failures_raise_with_their_codes(printer, virtual_printer, fails, error, code,
                                         function):
    with pytest.raises(error) as raised:
        fails(printer, virtual_printer)
    assert_raised(raised, code, function)


def test_open_on_a_missing_port(tmp_path):
    with pytest.raises(zev.NoPrinterError) as raised:
        zev.Printer(f"{tmp_path}/missing:")
    assert (raised.value.code, raised.value.function) == (101, "PrinterOpen")


def test_write_failure(tmp_path):
    # The hang-up cannot be undone: this printer is the test's own.
    vp = VirtualPrinter(tmp_path)
    try:
        with pytest.MonkeyPatch.context() as env:
            env.setenv("ZEV_PORT_COM7", str(vp.link))
            with zev.Printer(PORT, timeout_ms=TIMEOUT_MS) as p:
                vp.control("hangup")
                with pytest.raises(zev.WriteError) as raised:
                    p.text("lost\n")
        assert (raised.value.code, raised.value.function) == (300, "PrintText")
    finally:
        vp.stop()


def test_meanings_are_those_of_the_zev_tool():
    results = SOURCE_TREE / "cli" / "results.cpp"
    if not results.exists():
        pytest.skip("not in the zev source tree")
    source = results.read_text()
    block = source[source.index("kMeanings"):source.index("}};")]
    table = {int(code): text for code, text in re.findall(r'\{(\d+), "([^"]*)"\}', block)}
    assert table == zev.MEANINGS
