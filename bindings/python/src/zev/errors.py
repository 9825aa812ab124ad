# SPDX-License-Identifier: MIT
"""Result codes in words, and the exceptions that non-zero results become.

The codes, their names and their meanings are zev.h's (``_header.RESULTS``); what went wrong
in a particular call, where, and what to try, is the library's own message
(``zev_error_message``), which every exception from a failed call carries.
"""

from __future__ import annotations

from typing import Dict, Optional, Type

from ._header import (RESULTS, ZEV_STATE_COVER_OPEN, ZEV_STATE_ERROR, ZEV_STATE_MSR_ARMED,
                      ZEV_STATE_NOT_OPEN, ZEV_STATE_PAPER_END, ZEV_STATE_READY,
                      ZEV_STATE_UNKNOWN)

__all__ = [
    "MEANINGS", "meaning", "result_name", "describe_state",
    "ZevError", "NoPrinterError", "AlreadyOpenError", "ArgumentError", "NotReadyError",
    "WriteError", "NoReplyError", "BitmapError", "BarcodeError",
    "CardReaderError", "NoCardError", "error_for",
]

# Every result code of zev.h, with what it means.
MEANINGS: Dict[int, str] = {code: words for code, (_, words) in RESULTS.items()}


def meaning(code: int) -> str:
    """The meaning of a result code in words; "unknown result" for a code not in the table."""
    return MEANINGS.get(code, "unknown result")


def result_name(code: int) -> str:
    """The result's name in zev.h (``"ZEV_ERR_NOT_READY"``); ``"unknown"`` for another."""
    entry = RESULTS.get(code)
    return entry[0] if entry else "unknown"


_STATES = {ZEV_STATE_READY: "ready", ZEV_STATE_MSR_ARMED: "card reader armed",
           ZEV_STATE_UNKNOWN: "condition unknown (the last status exchange failed)",
           ZEV_STATE_NOT_OPEN: "not open"}
_CONDITION_BITS = ((ZEV_STATE_COVER_OPEN, "cover open"), (ZEV_STATE_PAPER_END, "paper end"),
                   (ZEV_STATE_ERROR, "error"))


def describe_state(state: int) -> str:
    """A printer state in words: "ready", "cover open, paper end", ..."""
    if state in _STATES:
        return _STATES[state]
    words = [name for bit, name in _CONDITION_BITS if state & bit]
    rest = state & ~sum(bit for bit, _ in _CONDITION_BITS)
    if rest or not words:
        words.append(f"unknown state {state}")
    return ", ".join(words)


class ZevError(Exception):
    """A non-zero result from libzev.

    ``code`` is the result, ``name`` its name in zev.h, ``meaning`` its words there,
    ``function`` the C function that returned it (``"zev_print_text"``), and ``message`` the
    library's own line about the failure: what failed, on which port and device, the system's
    error and what to try. ``str()`` gives ``"zev_print_text: 32: " + message`` (the meaning
    where there is no message).
    """

    code: int
    name: str
    meaning: str
    function: Optional[str]
    message: Optional[str]

    def __init__(self, code: int, function: Optional[str] = None,
                 message: Optional[str] = None) -> None:
        self.code = code
        self.name = result_name(code)
        self.meaning = meaning(code)
        self.function = function
        self.message = message or None
        text = f"{code}: {self.message or self.meaning}"
        if function:
            text = f"{function}: {text}"
        super().__init__(text)


class NoPrinterError(ZevError):
    """101: the port did not open (no such device, no permission, not a serial device)."""


class AlreadyOpenError(ZevError):
    """102: the port is open already, by another Printer of this process or another
    program."""


class ArgumentError(ZevError, ValueError):
    """103: the library refused an argument (the package checks most before they go)."""


class NotReadyError(ZevError):
    """32: the printer is not ready and nothing was sent; ``state`` says why."""

    state: Optional[int]

    def __init__(self, code: int, function: Optional[str] = None,
                 message: Optional[str] = None, state: Optional[int] = None) -> None:
        self.state = state
        if message is None and state is not None:
            message = f"{meaning(code)} ({describe_state(state)})"
        super().__init__(code, function, message)


class WriteError(ZevError):
    """300: sending to the printer failed."""


class NoReplyError(ZevError):
    """301: the printer's reply was missing, short or wrong."""


class BitmapError(ZevError):
    """400 to 405: the image did not print. 400 no such file, 401 no raster could be made,
    402 no PNG, JPEG, GIF or BMP, 403 it ends early or its data is corrupt, 404 beyond a
    limit (the message names it), 405 it cannot be read."""


class BarcodeError(ZevError):
    """500: the barcode data or symbology is not acceptable; nothing was sent."""


class CardReaderError(ZevError):
    """8, 107, 109, 602 or 603: a card reader result."""


class NoCardError(CardReaderError, TimeoutError):
    """603: no card data is waiting; also a card read whose time ran out."""


_CLASSES: Dict[int, Type[ZevError]] = {
    8: CardReaderError, 32: NotReadyError, 101: NoPrinterError, 102: AlreadyOpenError,
    103: ArgumentError, 107: CardReaderError, 109: CardReaderError, 300: WriteError,
    301: NoReplyError, 400: BitmapError, 401: BitmapError, 402: BitmapError, 403: BitmapError,
    404: BitmapError, 405: BitmapError, 500: BarcodeError, 602: CardReaderError,
    603: NoCardError,
}


def error_for(code: int, function: Optional[str] = None,
              message: Optional[str] = None) -> ZevError:
    """The exception for a non-zero result code: the subclass for its kind, else ZevError."""
    return _CLASSES.get(code, ZevError)(code, function, message)
