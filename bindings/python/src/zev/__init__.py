# SPDX-License-Identifier: MIT
"""zev: a mobile ESC/POS receipt printer with a magnetic card reader, from Python.

A thin layer over libzev (ctypes, ``include/zev.h``)::

    import zev

    with zev.Printer("COM1:") as p:
        p.text("Total 19.90\\n", align="right", bold=True)
        p.qr("https://example.com/r/0001")
        card = p.read_card(timeout=30)

Each method names the C function it calls; ``zev.library()`` is libzev itself, with the
prototypes of its exports, for what the methods do not cover.
"""

from ._library import LibraryNotFoundError, library, library_names
from .card import Card, mask_number
from .errors import (MEANINGS, AlreadyOpenError, ArgumentError, BarcodeError, BitmapError,
                     CardReaderError, NoCardError, NoPrinterError, NoReplyError, NotReadyError,
                     WriteError, ZevError, describe_state, meaning, result_name)
from .printer import BARCODE_KINDS, CardMessage, Printer, Status

__version__ = "1.0.0"

__all__ = [
    "Printer", "Status", "Card", "CardMessage", "BARCODE_KINDS", "mask_number",
    "ZevError", "NoPrinterError", "AlreadyOpenError", "ArgumentError", "NotReadyError",
    "WriteError", "NoReplyError", "BitmapError", "BarcodeError",
    "CardReaderError", "NoCardError", "MEANINGS", "meaning", "result_name", "describe_state",
    "LibraryNotFoundError", "library", "library_names", "__version__",
]
