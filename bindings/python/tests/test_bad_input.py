# SPDX-License-Identifier: MIT
"""Wrong types and out-of-range values are refused before anything reaches the printer, and
so is what the library itself refuses."""

from __future__ import annotations

import pytest

import zev
from conftest import PORT, state_of
from test_status_and_errors import assert_raised

BAD_CALLS = [
    # text
    (lambda p: p.text(b"bytes\n"), TypeError, "text must be a str"),
    (lambda p: p.text("a\0b"), ValueError, "NUL"),
    (lambda p: p.text("x", align="middle"), ValueError, "align must be one of left, center"),
    (lambda p: p.text("x", align=1), TypeError, "align must be a str"),
    (lambda p: p.text("x", size=(0, 1)), ValueError, "size width must be from 1 to 8"),
    (lambda p: p.text("x", size=(2, 9)), ValueError, "size height must be from 1 to 8"),
    (lambda p: p.text("x", size=(2, 2, 2)), TypeError, "size must be"),
    (lambda p: p.text("x", size=True), TypeError, "size must be"),
    (lambda p: p.text("x", font="C"), ValueError, "font must be 'A' or 'B'"),
    (lambda p: p.text("x", bold=1), TypeError, "bold must be a bool"),
    # code table, international set, feed
    (lambda p: setattr(p, "code_table", 256), ValueError, "code_table must be from 0 to 255"),
    (lambda p: setattr(p, "international_set", -1), ValueError, "from 0 to 255"),
    (lambda p: setattr(p, "code_table", "16"), TypeError, "code_table must be an int"),
    (lambda p: p.feed(-1), ValueError, "lines must be from 0"),
    (lambda p: p.feed(2**31), ValueError, "lines must be from 0"),
    (lambda p: p.feed(1.5), TypeError, "lines must be an int"),
    # image
    (lambda p: p.image(b"logo.bmp"), TypeError, "image must be a str or path"),
    (lambda p: p.image("logo.bmp", width=385), ValueError, "width must be from 1 to 384"),
    (lambda p: p.image("logo.bmp", width=0), ValueError, "width must be from 1 to 384"),
    (lambda p: p.image("logo.bmp", width="wide"), ValueError, "full, native"),
    (lambda p: p.image("logo.bmp", level=101), ValueError, "level must be from 0 to 100"),
    # barcodes and symbols
    (lambda p: p.barcode(12345), TypeError, "barcode data must be str or bytes"),
    (lambda p: p.barcode(b"A\0B"), ValueError, "NUL"),
    (lambda p: p.barcode("1", kind="ean14"), ValueError, "kind must be one of upca"),
    (lambda p: p.barcode("1", height=0), ValueError, "height must be from 1 to 255"),
    (lambda p: p.barcode("1", module=17), ValueError, "module must be from 1 to 16"),
    (lambda p: p.barcode("1", text="left"), ValueError, "text must be one of none"),
    (lambda p: p.qr("x", module=9), ValueError, "module must be from 1 to 8"),
    (lambda p: p.qr("x", model=3), ValueError, "model must be from 1 to 2"),
    (lambda p: p.pdf417("x", module=4), ValueError, "module must be from 2 to 3"),
    (lambda p: p.databar("x", module=1), ValueError, "module must be from 2 to 6"),
    (lambda p: p.maxicode("x", mode=5), ValueError, "mode must be from 2 to 4"),
    # raw, cards
    (lambda p: p.raw("\x10\x04\x02"), TypeError, "data must be bytes"),
    (lambda p: p.raw(b"\x10\x04\x02", reply=1025), ValueError, "reply must be from 0 to 1024"),
    (lambda p: p.read_card(timeout=-1), ValueError, "timeout must be 0 or more"),
    (lambda p: p.read_card(timeout=float("nan")), ValueError, "timeout must be 0 or more"),
    (lambda p: p.read_card(timeout="30"), TypeError, "timeout must be a number"),
    (lambda p: p.on_card("callback"), TypeError, "callback must be callable"),
    # opening
    (lambda p: zev.Printer(PORT.encode()), TypeError, "port must be a str"),
    (lambda p: zev.Printer("COM1"), ValueError, "with its colon"),
    (lambda p: zev.Printer("COM\0:"), ValueError, "NUL"),
    (lambda p: zev.Printer(PORT, timeout_ms=-1), ValueError, "timeout_ms must be from 0"),
    (lambda p: zev.Printer(PORT, timeout_ms=2**32), ValueError, "timeout_ms must be from 0"),
]


@pytest.mark.parametrize("call, error, says", BAD_CALLS)
def test_refused_before_anything_is_sent(shared_printer, virtual_printer, call, error, says):
    sent = virtual_printer.received()
    with pytest.raises(error, match=says):
        call(shared_printer)
    assert virtual_printer.received() == sent
    assert state_of(shared_printer) == 0  # the shared printer is still open and ready


def not_a_bmp(p: zev.Printer, tmp_path) -> None:
    (tmp_path / "text.bmp").write_text("not a bitmap")
    p.image(tmp_path / "text.bmp")


BARCODE_REFUSED = "printing a barcode on COM7: ({link}) failed: the barcode data or the symbology"


@pytest.mark.parametrize("fails, error, code, function, says", [
    (lambda p, tmp: zev.Printer(PORT), zev.AlreadyOpenError, 102, "zev_open",
     "cannot open the printer on COM7: ({link}): it is open already in this process"),
    (lambda p, tmp: p.image(tmp / "missing.bmp"), zev.BitmapError, 400, "zev_print_image",
     "printing an image on COM7: ({link}) failed: the image {tmp}/missing.bmp does not print: "
     "no such file"),
    (lambda p, tmp: not_a_bmp(p, tmp), zev.BitmapError, 402, "zev_print_image",
     "printing an image on COM7: ({link}) failed: the image {tmp}/text.bmp does not print"),
    (lambda p, tmp: p.barcode("12345", kind="upca"), zev.BarcodeError, 500,
     "zev_print_barcode", BARCODE_REFUSED),
    (lambda p, tmp: p.barcode("lower", kind="code39"), zev.BarcodeError, 500,
     "zev_print_barcode", BARCODE_REFUSED),
    (lambda p, tmp: p.qr("x" * 992), zev.BarcodeError, 500, "zev_print_barcode",
     BARCODE_REFUSED),
])
def test_refused_by_the_library(shared_printer, virtual_printer, tmp_path, fails, error, code,
                                function, says):
    sent = virtual_printer.received()
    with pytest.raises(error) as raised:
        fails(shared_printer, tmp_path)
    assert_raised(raised, code, function, says.format(link=virtual_printer.link, tmp=tmp_path))
    assert virtual_printer.received() == sent
