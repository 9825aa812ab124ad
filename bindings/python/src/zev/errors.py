# SPDX-License-Identifier: MIT
"""Result codes in words, and the exceptions that non-zero results become.

The meanings are those the ``zev`` tool prints and ``docs/results.md`` lists; a test keeps
this table and the tool's in step.
"""

from __future__ import annotations

from typing import Dict, Optional, Type

__all__ = [
    "MEANINGS", "meaning", "describe_state",
    "ZevError", "NoPrinterError", "AlreadyOpenError", "NotReadyError", "WriteError",
    "NoReplyError", "BitmapError", "BarcodeError", "CardReaderError", "NoCardError",
    "error_for",
]

# Every result code the library returns, with what it means.
MEANINGS: Dict[int, str] = {
    0: "success",
    8: "the card reader is armed; nothing was exchanged with the printer",
    32: "printer not ready",
    64: "no printer is open",
    101: "no printer is open, or the port failed to open",
    102: "a printer is already open",
    107: "the card reader does not offer this operation",
    109: "an enciphered card record is waiting but no buffer was given",
    300: "sending to the printer failed",
    301: "the printer's reply was missing, short or wrong",
    400: "the bitmap file did not load",
    401: "the raster image could not be made",
    500: "the barcode data or symbology is not acceptable",
    602: "the card reader was not armed",
    603: "no card data is waiting",
}


def meaning(code: int) -> str:
    """The meaning of a result code in words; "unknown result" for a code not in the table."""
    return MEANINGS.get(code, "unknown result")


_STATES = {0: "ready", 8: "card reader armed",
           32: "condition unknown (the last status exchange failed)", 64: "not open"}
_CONDITION_BITS = ((2, "cover open"), (1, "paper end"), (128, "error"))


def describe_state(state: int) -> str:
    """A printer state (``GetStat``) in words: "ready", "cover open, paper end", ..."""
    if state in _STATES:
        return _STATES[state]
    words = [name for bit, name in _CONDITION_BITS if state & bit]
    rest = state & ~sum(bit for bit, _ in _CONDITION_BITS)
    if rest or not words:
        words.append(f"unknown state {state}")
    return ", ".join(words)


class ZevError(Exception):
    """A non-zero result from libzev.

    ``code`` is the result, ``meaning`` its words, ``function`` the C function that returned
    it (``"PrintText"``); ``str()`` gives ``"PrintText: 32: printer not ready (cover open)"``.
    """

    code: int
    meaning: str
    function: Optional[str]
    detail: Optional[str]

    def __init__(self, code: int, function: Optional[str] = None,
                 detail: Optional[str] = None) -> None:
        self.code = code
        self.meaning = meaning(code)
        self.function = function
        self.detail = detail
        text = f"{code}: {self.meaning}"
        if detail:
            text += f" ({detail})"
        if function:
            text = f"{function}: {text}"
        super().__init__(text)


class NoPrinterError(ZevError):
    """101 (or 64): no printer is open, or the port did not open."""


class AlreadyOpenError(ZevError):
    """102: a printer is already open in this process; only one can be at a time."""


class NotReadyError(ZevError):
    """32: the printer is not ready and nothing was sent; ``state`` says why (``GetStat``)."""

    state: Optional[int]

    def __init__(self, code: int, function: Optional[str] = None,
                 detail: Optional[str] = None, state: Optional[int] = None) -> None:
        self.state = state
        if detail is None and state is not None:
            detail = describe_state(state)
        super().__init__(code, function, detail)


class WriteError(ZevError):
    """300: sending to the printer failed."""


class NoReplyError(ZevError):
    """301: the printer's reply was missing, short or wrong."""


class BitmapError(ZevError):
    """400 or 401: the bitmap file did not load, or no raster image could be made of it."""


class BarcodeError(ZevError):
    """500: the barcode data or symbology is not acceptable; nothing was sent."""


class CardReaderError(ZevError):
    """8, 107, 109, 602 or 603: a card reader result."""


class NoCardError(CardReaderError, TimeoutError):
    """603: no card data is waiting; also a card read whose time ran out."""


_CLASSES: Dict[int, Type[ZevError]] = {
    8: CardReaderError, 32: NotReadyError, 64: NoPrinterError, 101: NoPrinterError,
    102: AlreadyOpenError, 107: CardReaderError, 109: CardReaderError, 300: WriteError,
    301: NoReplyError, 400: BitmapError, 401: BitmapError, 500: BarcodeError,
    602: CardReaderError, 603: NoCardError,
}


def error_for(code: int, function: Optional[str] = None,
              detail: Optional[str] = None) -> ZevError:
    """The exception for a non-zero result code: the subclass for its kind, else ZevError."""
    return _CLASSES.get(code, ZevError)(code, function, detail)
