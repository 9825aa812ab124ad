# SPDX-License-Identifier: MIT
"""Images through the package: PNG, JPEG, GIF and BMP files and PIL images drawn on the
virtual printer's paper as they should be, and bad images refused with their own codes and
the library's words."""

from __future__ import annotations

import io
import struct
import tempfile
import zlib
from pathlib import Path

import pytest

import zev
from conftest import SYNC_QUERY

Image = pytest.importorskip("PIL.Image")



def printed(printer, vp, tmp_path, rows):
    """The last ``rows`` rows of the printer's paper, 384 dots wide, as greys (0 black)."""
    printer.raw(SYNC_QUERY, reply=1)
    png = tmp_path / "paper.png"
    vp.control(f"png {png}")
    page = Image.open(png).convert("L")
    assert page.height >= rows
    return page.crop((0, page.height - rows, page.width, page.height))


def black_share(picture, box):
    """The share of black dots in a box (left, top, right, bottom) of a picture."""
    part = picture.crop(box)
    return sum(1 for v in part.getdata() if v < 128) / (part.width * part.height)


def halves(mode="L", size=(200, 100)):
    """Black on the left half, white on the right: the test picture of the formats."""
    white = 65535 if mode.startswith("I") else 255  # 16-bit greys are drawn as such
    picture = Image.new(mode if white > 255 else "L", size, white)
    picture.paste(0, (0, 0, size[0] // 2, size[1]))
    return picture if white > 255 else picture.convert(mode)


# Each format, and a PIL image in memory in modes PNG keeps and those it is converted from.
FORMATS = [
    ("PNG", lambda path: halves().save(path.with_suffix(".png")) or path.with_suffix(".png")),
    ("JPEG", lambda path: halves("RGB").save(path.with_suffix(".jpg"), quality=95)
     or path.with_suffix(".jpg")),
    ("GIF", lambda path: halves("P").save(path.with_suffix(".gif")) or path.with_suffix(".gif")),
    ("BMP", lambda path: halves("RGB").save(path.with_suffix(".bmp")) or path.with_suffix(".bmp")),
    # Told by its contents, not its name.
    ("PNG named .jpg", lambda path: halves().save(path.with_suffix(".jpg"), format="PNG")
     or path.with_suffix(".jpg")),
    ("PIL L", lambda path: halves()),
    ("PIL 1", lambda path: halves("1")),
    ("PIL CMYK", lambda path: halves("CMYK")),
    ("PIL I;16", lambda path: halves("I;16")),
    ("PIL I", lambda path: halves("I")),
    ("PIL LA", lambda path: halves("LA")),
]


@pytest.mark.parametrize("name, make", FORMATS, ids=[f[0] for f in FORMATS])
def test_image_formats_print_as_drawn(shared_printer, virtual_printer, tmp_path, name, make):
    shared_printer.image(make(tmp_path / "halves"), align="center")
    paper = printed(shared_printer, virtual_printer, tmp_path, 100)
    # At its own width of 200 dots, centred: black from dot 92 to 191, white from 192 to 291,
    # white paper on either side.
    assert black_share(paper, (96, 4, 188, 96)) > 0.98, name
    assert black_share(paper, (196, 4, 288, 96)) < 0.02, name
    assert black_share(paper, (0, 0, 88, 100)) == 0 and black_share(paper, (296, 0, 384, 100)) == 0


@pytest.mark.parametrize("width, dots", [(None, 200), ("native", 200), ("full", 384), (100, 100)])
def test_image_widths(shared_printer, virtual_printer, tmp_path, width, dots):
    shared_printer.image(halves(), width=width)
    rows = dots // 2  # the height follows the proportions
    paper = printed(shared_printer, virtual_printer, tmp_path, rows)
    assert black_share(paper, (0, 0, dots // 2 - 2, rows)) > 0.98
    assert black_share(paper, (dots // 2 + 2, 0, 384, rows)) < 0.02


def test_transparency_prints_white(shared_printer, virtual_printer, tmp_path):
    # Black everywhere, the right half transparent.
    picture = Image.new("RGBA", (200, 100), (0, 0, 0, 255))
    picture.paste((0, 0, 0, 0), (100, 0, 200, 100))
    for source in (picture, tmp_path / "transparent.png"):
        picture.save(tmp_path / "transparent.png")
        shared_printer.image(source)
        paper = printed(shared_printer, virtual_printer, tmp_path, 100)
        assert black_share(paper, (2, 2, 98, 98)) > 0.98
        assert black_share(paper, (102, 0, 384, 100)) == 0


def about(share):
    return (share - 0.06, share + 0.06)


@pytest.mark.parametrize("dither, level, shares", [
    # Error diffusion: each grey becomes a mix of dots of its density ...
    ("floyd-steinberg", None, (about(0.75), about(0.45), about(0.25))),
    # ... darkened by 2% of the grey scale for each step of the level above 50.
    ("floyd-steinberg", 70, (about(1.0), about(0.85), about(0.65))),
    # Atkinson's diffusion loses a quarter of the error: darks darker, lights lighter.
    ("atkinson", None, ((0.76, 0.95), about(0.45), (0.05, 0.24))),
    # The threshold: black at or below 50% of white, or the level's percent.
    ("threshold", None, ((1, 1), (0, 0), (0, 0))),
    ("threshold", 60, ((1, 1), (1, 1), (0, 0))),
    ("threshold", 80, ((1, 1), (1, 1), (1, 1))),
])
def test_greys_of_a_photograph_become_dot_mixes(shared_printer, virtual_printer, tmp_path,
                                                dither, level, shares):
    # Three bands of grey, 25%, 55% and 75% of white, as a JPEG photograph.
    photo = Image.new("L", (384, 60))
    for band, grey in enumerate((64, 140, 191)):
        photo.paste(grey, (band * 128, 0, band * 128 + 128, 60))
    photo.save(tmp_path / "bands.jpg", quality=95)
    shared_printer.image(tmp_path / "bands.jpg", dither=dither, level=level)
    paper = printed(shared_printer, virtual_printer, tmp_path, 60)
    got = [black_share(paper, (band * 128 + 8, 8, band * 128 + 120, 52)) for band in range(3)]
    assert all(low <= share <= high for share, (low, high) in zip(got, shares)), got


def png_claiming(width, height):
    """A PNG whose header claims a size, with no picture data behind it."""
    def chunk(kind, data):
        check = struct.pack(">I", zlib.crc32(kind + data))
        return struct.pack(">I", len(data)) + kind + data + check
    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IEND", b"")


def jpeg_bytes():
    out = io.BytesIO()
    Image.new("L", (300, 200), 128).save(out, "JPEG")
    return out.getvalue()


def png_bytes():
    out = io.BytesIO()
    halves().save(out, "PNG")
    return out.getvalue()


BAD_IMAGES = [
    # name, what the file holds (None: no file; a directory: "/"), code, words of the message
    ("missing.png", None, 400, "no such file"),
    ("notes.png", b"Total 19.90\n", 402, "give a PNG, JPEG, GIF or BMP file"),
    ("empty.jpg", b"", 402, "the file is empty"),
    ("cut.png", png_bytes()[:60], 403, "the PNG file breaks off or is damaged"),
    # Cut short and closed with an end marker: the decoder's warning of corrupt data fails.
    ("closed.jpg", jpeg_bytes()[:len(jpeg_bytes()) * 2 // 3] + b"\xff\xd9", 403,
     "Corrupt JPEG data"),
    ("huge.png", png_claiming(100000, 100000), 404, "the image is 100000 x 100000 dots"),
    ("bomb.gif", b"GIF89a" + struct.pack("<HHBBB", 65535, 65535, 0, 0, 0) + b";", 404,
     "more than the 268435456 dots read at most"),
    ("folder.png", "/", 405, "it is a directory"),
]


@pytest.mark.parametrize("name, content, code, says", BAD_IMAGES,
                         ids=[b[0] for b in BAD_IMAGES])
def test_bad_images_are_refused_with_their_codes_and_words(shared_printer, virtual_printer,
                                                           tmp_path, name, content, code, says):
    path = tmp_path / name
    if content == "/":
        path.mkdir()
    elif content is not None:
        path.write_bytes(content)
    sent = virtual_printer.received()
    with pytest.raises(zev.BitmapError) as raised:
        shared_printer.image(path)
    assert (raised.value.code, raised.value.function) == (code, "zev_print_image")
    assert raised.value.name == zev.result_name(code)
    message = raised.value.message
    assert message.startswith(f"printing an image on COM7: ({virtual_printer.link}) failed: "
                              f"the image {path} does not print: ")
    assert says in message and "; try: " in message, message
    assert virtual_printer.received() == sent


@pytest.mark.parametrize("call, error, says", [
    (lambda p: p.image(b"logo.png"), TypeError, "image must be a str or path"),
    (lambda p: p.image(Path("logo.png"), width=0), ValueError, "width must be from 1 to 384"),
    (lambda p: p.image("logo.png", width="wide"), ValueError, "width must be one of full"),
    (lambda p: p.image("logo.png", dither="ordered"), ValueError,
     "dither must be one of floyd-steinberg, atkinson, threshold"),
    (lambda p: p.image("logo.png", level=101), ValueError, "level must be from 0 to 100"),
    (lambda p: p.image("logo\0.png"), ValueError, "NUL"),
])
def test_image_arguments_refused_before_anything_is_sent(shared_printer, virtual_printer, call,
                                                         error, says):
    sent = virtual_printer.received()
    with pytest.raises(error, match=says):
        call(shared_printer)
    assert virtual_printer.received() == sent


def test_a_pil_image_leaves_no_file_behind(shared_printer, virtual_printer, tmp_path,
                                           monkeypatch):
    # Neither when it prints nor when the printer refuses it.
    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path))
    shared_printer.image(halves())
    shared_printer.arm_card_reader()
    try:
        with pytest.raises(zev.NotReadyError):
            shared_printer.image(halves())
    finally:
        shared_printer.disarm_card_reader()
    assert list(tmp_path.iterdir()) == []
