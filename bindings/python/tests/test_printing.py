# SPDX-License-Identifier: MIT
"""Printing through the package to the virtual printer: what it received and drew."""

from __future__ import annotations

import contextlib
import shutil
import struct
import subprocess
from pathlib import Path

import pytest

from conftest import SYNC_QUERY, wait_until

zxingcpp = pytest.importorskip("zxingcpp")
Image = pytest.importorskip("PIL.Image")


SYNC_LINES = ["DLE EOT 2 off-line status query", "  reply 12"]


@pytest.fixture
def log(shared_printer, virtual_printer):
    """Call it once to read the virtual printer's log lines of what the test sent."""
    start = len(virtual_printer.log_lines())

    def read():
        shared_printer.raw(SYNC_QUERY, reply=1)
        wait_until(lambda: virtual_printer.log_lines()[-2:] == SYNC_LINES, "the log")
        return virtual_printer.log_since(start)[:-2]
    return read


@pytest.mark.parametrize("options, lines", [
    ({}, ["ESC ! 0x00 font A", "GS B 0 reverse off", "ESC a 0 left", "GS ! 0x00 width 1, height 1"]),
    (dict(align="right", bold=True, size=(2, 2), font="B", underline=True, reverse=True),
     ["ESC ! 0x89 font B, emphasized, underline", "GS B 1 reverse on", "ESC a 2 right",
      "GS ! 0x11 width 2, height 2"]),
    (dict(align="center", size=3), ["ESC a 1 centre", "GS ! 0x22 width 3, height 3"]),
    (dict(size=(1, 8)), ["GS ! 0x07 width 1, height 8"]),
])
def test_text_modes(shared_printer, log, options, lines):
    shared_printer.text("Total 19.90\n", **options)
    got = log()
    for line in lines:
        assert line in got
    assert 'text "Total 19.90" (11 bytes)' in got and got[-1] == "LF"


# The five languages of one line, each run in a code table that holds it.
FIVE_LANGUAGES = "Grüße Zażółć Καλημέρα Привет Teşekkürler"


def runs(lines):
    """The texts of a log with the code table each went out in: [(table, text), ...]."""
    table, found = None, []
    for line in lines:
        if line.startswith("ESC t "):
            table = line.split()[3]
        elif line.startswith('text "'):
            found.append((table, line[len('text "'):line.rindex('" (')]))
    return found


def test_any_language_prints_by_default(shared_printer, log):
    assert shared_printer.code_table is None  # the library's choice, run by run
    shared_printer.text(FIVE_LANGUAGES + "\n")
    printed = runs(log())
    # The printer reads each run in the table it was sent in: the words come back whole.
    assert "".join(text for _, text in printed) == FIVE_LANGUAGES
    tables = {table for table, _ in printed}
    assert len(tables) >= 3, printed  # Polish, Greek and Russian share no table
    for word, family in (("Καλημέρα", ("PC737", "PC851", "PC869", "ISO8859-7", "WPC1253")),
                         ("Привет", ("PC866", "PC855", "WPC1251", "PC1125", "KZ1048"))):
        assert any(word in text and table in family for table, text in printed), printed


@pytest.mark.parametrize("code_table, code_page, text, printed", [
    # A table set holds: WPC1252 has the German and the euro ...
    (16, None, "Grüße 5 €", "Grüße 5 €"),
    # ... but no Greek: what the table lacks prints as '?', lone surrogates too.
    (16, None, "Ω \ud800 ✓", "? ? ?"),
    # ZEV_CODEPAGE concerns the 29 functions only: the table decides.
    (16, "CP437", "café 5 €", "café 5 €"),
    (0, "CP1252", "café 5 €", "café 5 ?"),
])
def test_text_in_a_code_table_set(shared_printer, log, monkeypatch, code_table, code_page,
                                  text, printed):
    monkeypatch.delenv("ZEV_CODEPAGE", raising=False)
    if code_page:
        monkeypatch.setenv("ZEV_CODEPAGE", code_page)
    shared_printer.code_table = code_table
    try:
        assert shared_printer.code_table == code_table
        shared_printer.text(text)
    finally:
        shared_printer.code_table = None
    assert shared_printer.code_table is None
    assert f'text "{printed}" ({len(text)} bytes)' in log()


def ocr(png, language):
    """The text tesseract reads in a picture of the paper, three times enlarged."""
    picture = Image.open(png).convert("L")
    path = f"{png}.{language}.png"
    picture.resize((picture.width * 3, picture.height * 3)).save(path)
    run = subprocess.run(["tesseract", path, "stdout", "-l", language, "--psm", "6"],
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    return run.stdout


@pytest.mark.skipif(shutil.which("tesseract") is None, reason="tesseract is not installed")
def test_polish_greek_and_russian_read_back_from_the_paper(shared_printer, virtual_printer,
                                                          tmp_path):
    shared_printer.cut()  # a page of its own
    # Each line, and the words of it that OCR reads in its language.
    lines = {"pol": ("Dziękuję, gęślą jaźń", "Dziękuję"),
             "ell": ("Ευχαριστώ, Καλημέρα", "Ευχαριστώ, Καλημέρα"),
             "rus": ("Спасибо, Привет мир", "Спасибо, Привет мир")}
    shared_printer.text("".join(line + "\n" for line, _ in lines.values()))
    shared_printer.raw(SYNC_QUERY, reply=1)
    png = tmp_path / "paper.png"
    virtual_printer.control(f"png {png}")
    for language, (_, words) in lines.items():
        assert words in ocr(png, language), language


CONTROLS = "".join(chr(c) for c in range(1, 0x20) if c not in (0x09, 0x0A, 0x0D)) + "\x7f"


@pytest.mark.parametrize("text, printed", [
    # A customer's name that would open the drawer (ESC p), cut (GS V), reset the printer
    # (ESC @) or pulse the drawer in real time (DLE DC4).
    ("Jan\x1bp0\x19\x19 Kowalski", "Jan?p0?? Kowalski"),
    ("Ann\x1dVA\x03", "Ann?VA?"),
    ("Bob\x1b@", "Bob?@"),
    ("Eve\x10\x14\x01\x01\x01", "Eve?????"),
    # Every other control byte too, and DEL.
    (CONTROLS, "?" * len(CONTROLS)),
])
def test_text_sends_no_control_bytes(shared_printer, log, text, printed):
    shared_printer.text(text + "\n")
    got = log()
    assert f'text "{printed}" ({len(printed)} bytes)' in got and got[-1] == "LF"
    for command in ("drawer pulse", "GS V", "ESC @", "DLE DC4"):
        assert not any(line.startswith(command) for line in got), (command, got)


def test_text_keeps_tabs_and_line_ends(shared_printer, log):
    shared_printer.text("Qty\t2\r\n")
    assert log()[-5:] == ['text "Qty" (3 bytes)', "HT", 'text "2" (1 bytes)', "CR", "LF"]


def test_code_table_and_international_set(shared_printer, log):
    shared_printer.code_table = 200
    shared_printer.international_set = 2
    try:
        # The library keeps a signed byte; the package reads it back as it was set.
        assert (shared_printer.code_table, shared_printer.international_set) == (200, 2)
        shared_printer.text("x")
        assert {"ESC t 200", "ESC R 2 Germany"} <= {line.split(" (")[0] for line in log()}
    finally:
        shared_printer.code_table = shared_printer.international_set = 0


def test_feed_and_next_position(shared_printer, log):
    shared_printer.feed(3)
    shared_printer.feed(0)
    shared_printer.next_position()
    assert log() == ["LF x 3", "FF"]


def receipt(p, fails=False, **options):
    """A receipt of one line, which fails inside when asked to."""
    with pytest.raises(LookupError) if fails else contextlib.nullcontext():
        with p.receipt(**options):
            p.text("Espresso 2.40\n")
            if fails:
                raise LookupError("the application failed")


@pytest.mark.parametrize("call, lines", [
    (lambda p: p.cut(), ["GS V 65 0 full cut"]),
    (lambda p: p.cut(partial=True), ["GS V 66 0 partial cut"]),
    # A receipt ends with paper to tear it off by, and a cut when asked for.
    (lambda p: receipt(p), ['text "Espresso 2.40" (13 bytes)', "LF x 4"]),
    (lambda p: receipt(p, feed=0, cut=True),
     ['text "Espresso 2.40" (13 bytes)', "LF", "GS V 65 0 full cut"]),
    # A receipt that fails inside is left as it stands.
    (lambda p: receipt(p, fails=True, cut=True), ['text "Espresso 2.40" (13 bytes)', "LF"]),
])
def test_cut_and_receipt(shared_printer, log, call, lines):
    call(shared_printer)
    got = log()
    assert got[-len(lines):] == lines, got


def write_bmp(path: Path, width: int, height: int) -> Path:
    """A 24-bit BMP: black on the left half, white on the right."""
    row = b"".join(b"\0\0\0" if x < width // 2 else b"\xff\xff\xff" for x in range(width))
    row += b"\0" * (-len(row) % 4)
    pixels = row * height
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835,
                       0, 0)
    path.write_bytes(header + info + pixels)
    return path


@pytest.mark.parametrize("width, raster", [
    ("native", "GS v 0 25 x 100 (200 x 100 dots)"),
    ("full", "GS v 0 48 x 192 (384 x 192 dots)"),
    (100, "GS v 0 13 x 50 (104 x 50 dots)"),
])
def test_image(shared_printer, log, tmp_path, width, raster):
    shared_printer.image(write_bmp(tmp_path / "half.bmp", 200, 100), width=width,
                         align="center", level=50)
    assert log()[-2:] == ["ESC a 1 centre", raster]


def test_barcode_and_qr_decode_from_the_paper(shared_printer, virtual_printer, tmp_path):
    shared_printer.barcode("RCPT-2026-0001", kind="code128", height=60, module=2,
                           align="center", text="below")
    shared_printer.qr("https://example.com/r/0001", module=4)
    shared_printer.feed(2)
    png = tmp_path / "paper.png"
    virtual_printer.control(f"png {png}")
    found = {(r.format.name, r.text) for r in zxingcpp.read_barcodes(Image.open(png))}
    assert {("Code128", "RCPT-2026-0001"), ("QRCode", "https://example.com/r/0001")} <= found


@pytest.mark.parametrize("call, logged", [
    (lambda p: p.barcode("4006381333931", kind="ean13", text="none"),
     "GS k EAN13 n=13 \"4006381333931\""),
    (lambda p: p.pdf417(b"PDF\x80417", module=3), "GS ( k PDF417 module width 3"),
    (lambda p: p.databar("0112345678901231", module=6), "GS ( k DataBar module width 6"),
    (lambda p: p.maxicode("MAXI", mode=4), "GS ( k MaxiCode mode 4"),
    (lambda p: p.qr("model one", model=1), "GS ( k QR model 1"),
])
def test_symbols(shared_printer, log, call, logged):
    call(shared_printer)
    got = log()
    assert any(line.startswith(logged) for line in got), got


def test_raw_with_a_reply(shared_printer, log):
    # DLE EOT 2: the off-line status byte; 12 hex is a ready printer.
    assert shared_printer.raw(b"\x10\x04\x02", reply=1) == b"\x12"
    assert shared_printer.raw(bytearray(b"\x10\x04\x04"), reply=4) == b"\x12"  # fewer came
    assert shared_printer.raw(b"\x1b\x40") == b""
    assert log() == [*SYNC_LINES, "DLE EOT 4 paper sensor status query", "  reply 12",
                     "ESC @ initialize"]
