# SPDX-License-Identifier: MIT
"""The numbers of include/zev.h that the package passes to libzev and reads from it, under the
header's own names, and the header's result table: each code with its name and the words of
its comment there. tests/test_header.py reads zev.h and fails where anything here differs.
"""

from __future__ import annotations

from typing import Dict, Tuple

# Result codes: code -> (name, meaning), the meaning as zev.h's comment words it.
RESULTS: Dict[int, Tuple[str, str]] = {
    0: ("ZEV_OK", "success"),
    8: ("ZEV_ERR_MSR_ARMED", "the card reader is armed; nothing was exchanged"),
    32: ("ZEV_ERR_NOT_READY", "the printer state is not ready; nothing was sent"),
    101: ("ZEV_ERR_NO_PRINTER", "no printer open, or the port did not open"),
    102: ("ZEV_ERR_ALREADY_OPEN", "a printer is open already (on that port)"),
    103: ("ZEV_ERR_ARGUMENT", "an argument is out of its range, or a pointer is null"),
    107: ("ZEV_ERR_MSR_NOT_OFFERED", "the card reader does not offer the operation"),
    109: ("ZEV_ERR_MSR_NO_BUFFER", "card data is waiting but no buffer was given for it"),
    110: ("ZEV_ERR_BUFFER_TOO_SMALL", "the caller's buffer cannot hold the answer"),
    300: ("ZEV_ERR_WRITE", "sending to the printer failed"),
    301: ("ZEV_ERR_REPLY", "the printer's reply was missing, short or wrong"),
    400: ("ZEV_ERR_BITMAP_LOAD", "the bitmap file did not load"),
    401: ("ZEV_ERR_RASTER", "the raster image could not be made"),
    402: ("ZEV_ERR_IMAGE_FORMAT", "the image file is no PNG, JPEG, GIF or BMP"),
    403: ("ZEV_ERR_IMAGE_TRUNCATED", "the image file ends early, or its data is corrupt"),
    404: ("ZEV_ERR_IMAGE_TOO_LARGE", "the image is beyond a limit of decoding or printing"),
    405: ("ZEV_ERR_IMAGE_UNREADABLE", "the image file cannot be read (permission, I/O)"),
    500: ("ZEV_ERR_BARCODE", "the barcode data or the symbology is not acceptable"),
    602: ("ZEV_ERR_MSR_NOT_ARMED", "the card reader was not armed"),
    603: ("ZEV_ERR_MSR_NO_DATA", "no card data is waiting"),
}

ZEV_OK = 0
ZEV_ERR_MSR_ARMED = 8
ZEV_ERR_NOT_READY = 32
ZEV_ERR_MSR_NOT_OFFERED = 107
ZEV_ERR_BITMAP_LOAD = 400
ZEV_ERR_MSR_NO_DATA = 603

# Printer states.
ZEV_STATE_READY = 0
ZEV_STATE_PAPER_END = 1
ZEV_STATE_COVER_OPEN = 2
ZEV_STATE_MSR_ARMED = 8
ZEV_STATE_UNKNOWN = 32
ZEV_STATE_NOT_OPEN = 64
ZEV_STATE_ERROR = 128

# Symbologies.
ZEV_UPC_A = 101
ZEV_UPC_E = 102
ZEV_EAN8 = 105
ZEV_EAN13 = 106
ZEV_ITF = 107
ZEV_CODABAR = 108
ZEV_CODE39 = 109
ZEV_CODE93 = 110
ZEV_CODE128 = 111
ZEV_PDF417 = 200
ZEV_QR = 202
ZEV_QR_MODEL1 = 203
ZEV_GS1_DATABAR = 204
ZEV_MAXICODE_MODE2 = 205
ZEV_MAXICODE_MODE3 = 206
ZEV_MAXICODE_MODE4 = 207

# Alignments, text attributes, where a barcode's readable text goes.
ZEV_ALIGN_LEFT = 0
ZEV_ALIGN_CENTER = 1
ZEV_ALIGN_RIGHT = 2
ZEV_TEXT_FONT_B = 1
ZEV_TEXT_EMPHASIZED = 2
ZEV_TEXT_UNDERLINE = 4
ZEV_TEXT_REVERSE = 8
ZEV_HRI_NONE = 0
ZEV_HRI_ABOVE = 1
ZEV_HRI_BELOW = 2

# The automatic choice of code tables, the handles' default.
ZEV_CODE_TABLE_AUTO = -1

# Image widths.
ZEV_PRINT_WIDTH = 384
ZEV_BITMAP_FULL_WIDTH = -1
ZEV_BITMAP_OWN_WIDTH = -2

# Dithering.
ZEV_DITHER_FLOYD_STEINBERG = 0
ZEV_DITHER_ATKINSON = 1
ZEV_DITHER_THRESHOLD = 2

# The sizes of the buffers the package gives.
ZEV_TRACK_SIZE = 200
ZEV_FULL_TRACK_SIZE = 600
ZEV_ENCIPHERED_RECORD_SIZE = 286
ZEV_RAW_REPLY_MAX = 1024

# The tracks a card handler is told of.
ZEV_CARD_TRACK_1 = 1
ZEV_CARD_TRACK_2 = 2
ZEV_CARD_TRACK_3 = 4
ZEV_CARD_ENCIPHERED = 8


def text_size(width: int, height: int) -> int:
    """ZEV_TEXT_SIZE(width, height): the magnifications 1 to 8 in one number."""
    return (width - 1) << 4 | (height - 1)


def dither_level(method: int, level: int) -> int:
    """ZEV_DITHER_LEVEL(method, level): a dithering with a level of 0 to 100."""
    return method | (level + 1) << 8
