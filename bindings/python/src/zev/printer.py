# SPDX-License-Identifier: MIT
"""The printer: one open libzev printer as a Python object.

Each method checks its arguments (TypeError, ValueError) before anything is sent, calls the
C function named in its docstring and turns a non-zero result into a :class:`ZevError`.
"""

from __future__ import annotations

import atexit
import contextlib
import ctypes
import math
import os
import sys
import threading
import time
import traceback
from typing import Callable, Dict, NamedTuple, Optional, Tuple, Union

from ._library import HANDLER, call_lock, library
from .card import Card
from .errors import (AlreadyOpenError, NoCardError, NotReadyError, ZevError, describe_state,
                     error_for)

__all__ = ["Printer", "Status", "CardMessage", "BARCODE_KINDS"]

PathType = Union[str, "os.PathLike[str]"]
Data = Union[str, bytes]  # barcode data

_ALIGN = {"left": 0, "center": 1, "right": 2}
_TEXT_POSITION = {"none": 0, "above": 1, "below": 2}
_IMAGE_WIDTH = {"full": -1, "native": -2}
_FONTS = ("A", "B")
_INT32_MAX = 2**31 - 1
_MAX_DOTS = 384
_MAX_REPLY = 1024

# Barcode kinds by their names in the zev tool: the symbology code, and the module sizes the
# printer takes for it (None: no module setting).
BARCODE_KINDS: Dict[str, Tuple[int, Optional[Tuple[int, int]]]] = {
    "upca": (101, (1, 16)), "upce": (102, (1, 16)), "ean8": (103, (1, 16)),
    "ean13": (104, (1, 16)), "itf": (107, (1, 16)), "codabar": (108, (1, 16)),
    "code39": (109, (1, 16)), "code93": (110, (1, 16)), "code128": (111, (1, 16)),
    "pdf417": (200, (2, 3)), "qr": (202, (1, 8)), "qr1": (203, (1, 8)),
    "databar": (204, (2, 6)), "maxicode2": (205, None), "maxicode3": (206, None),
    "maxicode4": (207, None),
}

_RECORD_SIZE = 286  # the enciphered record, which MsrReadTrack puts in the first buffer
_FULL_TRACK_SIZE = 600
_ENCIPHERED_MESSAGE = 8
_CARD_POLL = 0.1  # seconds between polls of a full-track reader
_NO_HANDLER = HANDLER(0)  # the null handler, which unregisters

# A flag raised on the card reader's thread while it runs a card-message callback.
_in_callback = threading.local()


class _Connection:
    """The printer this process has open (the library holds one at a time), held by the
    package from the open to the close, whatever becomes of its :class:`Printer`: a Printer
    dropped on the card reader's thread, inside its own callback, cannot be closed there, and
    its connection is closed by the package's next call from another thread, or at exit."""

    def __init__(self, port: str) -> None:
        self.port = port
        self.closed = False
        self.handler_registered = False
        # Set when the Printer was dropped on the card reader's thread: its C callback, which
        # may be running still, lives here until the close unregisters it.
        self.orphaned = False
        self.kept_handler: Optional[object] = None

    def close(self) -> None:
        """Disarms the card reader, unregisters the card callback and closes the port; with
        the call lock held, on an application thread."""
        global _open
        lib = library()
        if lib.GetStat() == 8:
            lib.MsrReadCancel()  # the printer's reader too: the close alone leaves it armed
        if self.handler_registered:
            lib.ZevSetMessageHandler(_NO_HANDLER, None)
            self.handler_registered = False
        lib.PrinterClose()
        self.closed = True
        self.kept_handler = None
        if _open is self:
            _open = None


_open: Optional[_Connection] = None


def _close_orphan() -> None:
    """Closes the open connection whose Printer was dropped on the card reader's thread;
    with the call lock held, on an application thread."""
    if _open is not None and _open.orphaned:
        _open.close()


def _check_int(name: str, value: object, low: int, high: int) -> int:
    if not isinstance(value, int) or isinstance(value, bool):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    if not low <= value <= high:
        raise ValueError(f"{name} must be from {low} to {high}, not {value}")
    return value


def _check_choice(name: str, value: object, choices: Dict[str, int]) -> int:
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a str, not {type(value).__name__}")
    if value not in choices:
        raise ValueError(f"{name} must be one of {', '.join(choices)}, not {value!r}")
    return choices[value]


def _utf16(name: str, text: str) -> "ctypes.Array[ctypes.c_uint16]":
    """A str as the zero-terminated UTF-16 the library takes. Lone surrogates pass as they
    are (the library prints them as '?'); an embedded NUL would end the text early."""
    if not isinstance(text, str):
        raise TypeError(f"{name} must be a str, not {type(text).__name__}")
    if "\0" in text:
        raise ValueError(f"{name} must not contain a NUL character")
    encoded = (text + "\0").encode(
        "utf-16-le" if sys.byteorder == "little" else "utf-16-be", "surrogatepass")
    return (ctypes.c_uint16 * (len(encoded) // 2)).from_buffer_copy(encoded)


def _barcode_bytes(data: object) -> bytes:
    """Barcode data as the 8-bit text the library sends byte for byte: bytes as they are,
    str as UTF-8."""
    if isinstance(data, str):
        data = data.encode("utf-8")
    elif isinstance(data, (bytearray, memoryview)):
        data = bytes(data)
    if not isinstance(data, bytes):
        raise TypeError(f"barcode data must be str or bytes, not {type(data).__name__}")
    if b"\0" in data:
        raise ValueError("barcode data must not contain a NUL byte")
    return data


def _text_until_zero(buffer: "ctypes.Array[ctypes.c_uint8]") -> str:
    return bytes(buffer).split(b"\0", 1)[0].decode("latin-1")


class Status(NamedTuple):
    """The printer's state and battery digit after a status check (``CheckPrinter``).

    ``state`` is the library's number (``GetStat``): 0 ready, 8 card reader armed, 32 the
    condition is unknown, or the condition bits 1 paper end, 2 cover open, 128 error.
    ``battery`` is the printer's battery digit (``GetPowerValue``).
    """

    state: int
    battery: int

    @property
    def ready(self) -> bool:
        return self.state == 0

    @property
    def cover_open(self) -> bool:
        return bool(self.state & 2)

    @property
    def paper_end(self) -> bool:
        return bool(self.state & 1)

    @property
    def error(self) -> bool:
        return bool(self.state & 128)

    @property
    def armed(self) -> bool:
        """The card reader is armed: no status was asked of the printer, and the battery
        digit is that of the last check."""
        return self.state == 8

    def __str__(self) -> str:
        return f"{describe_state(self.state)}, battery {self.battery}"


class CardMessage(NamedTuple):
    """The card message: a card has been stored. ``message`` is its number
    (``GetMsrMessageValue``, 1027 by default); ``mask`` is the library's wParam: bit 0
    track 1, bit 1 track 2, bit 2 track 3, or 8 for an enciphered record."""

    message: int
    mask: int

    @property
    def enciphered(self) -> bool:
        return self.mask == _ENCIPHERED_MESSAGE

    @property
    def tracks(self) -> Tuple[int, ...]:
        """The tracks stored, e.g. ``(1, 2)``; ``()`` for an enciphered record."""
        if self.enciphered:
            return ()
        return tuple(n for n in (1, 2, 3) if self.mask & (1 << (n - 1)))


CardCallback = Callable[[CardMessage], None]


class Printer:
    """The printer on a port, open from construction to :meth:`close`.

    ``Printer("COM1:", timeout_ms=1000)`` opens it (``PrinterOpen``): the port descriptor
    with its colon (on Linux ``ZEV_PORT_COM1`` says which device ``COM1:`` is) and the read
    time-out in milliseconds. Use it as a context manager, which closes it on leaving, also
    on an exception. One printer can be open in a process at a time: a second raises
    :class:`AlreadyOpenError`.

    Methods may be called from any thread; calls into the library are taken one at a time.
    They must not be called from a card-message callback (see :meth:`on_card`).
    """

    # None until the open succeeds; also for __del__ after a failed __init__.
    _connection: Optional[_Connection] = None

    def __init__(self, port: str = "COM1:", timeout_ms: int = 1000) -> None:
        global _open
        self._handler: Optional[object] = None
        if not isinstance(port, str):
            raise TypeError(f"port must be a str, not {type(port).__name__}")
        if ":" not in port:
            raise ValueError(f"port must be a device name with its colon, as 'COM1:', "
                             f"not {port!r}")
        _check_int("timeout_ms", timeout_ms, 0, 2**32 - 1)
        port_text = _utf16("port", port)
        self.port = port
        self._not_in_callback()
        with call_lock:
            _close_orphan()
            if _open is not None:
                raise AlreadyOpenError(102, "PrinterOpen",
                                       f"{_open.port} is open in this process; close it first")
            self._check("PrinterOpen", library().PrinterOpen(port_text, timeout_ms))
            self._connection = _open = _Connection(port)

    # -- the connection ---------------------------------------------------------------

    def close(self) -> None:
        """Closes the printer (``PrinterClose``): disarms the card reader, unregisters this
        printer's card callback and closes the port. A second close does nothing."""
        self._not_in_callback()
        with call_lock:
            _close_orphan()
            if self._connection is not None and not self._connection.closed:
                self._connection.close()
            self._handler = None

    @property
    def closed(self) -> bool:
        return self._connection is None or self._connection.closed

    def __enter__(self) -> "Printer":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        # A printer dropped unclosed is closed, as a file is. The card reader's thread must
        # not close (the library closes only from the application's threads): dropped there,
        # its connection keeps the C callback and waits for the next call or the exit.
        connection = self._connection
        if connection is None or connection.closed:
            return
        if getattr(_in_callback, "active", False):
            connection.kept_handler = self._handler
            connection.orphaned = True
            return
        try:
            self.close()
        except Exception:
            pass  # at interpreter exit the library may be gone already

    def __repr__(self) -> str:
        return f"Printer({self.port!r}{', closed' if self.closed else ''})"

    def status(self) -> Status:
        """Asks the printer for its condition and battery (``CheckPrinter``, then ``GetStat``
        and ``GetPowerValue``). A check that finds the printer ready lets printing resume
        after a condition has cleared. While the card reader is armed nothing is asked and
        the status says so (``armed``)."""
        with self._calling() as lib:
            result = lib.CheckPrinter()
            if result != 8:
                self._check("CheckPrinter", result)
            return Status(lib.GetStat(), lib.GetPowerValue())

    @property
    def battery(self) -> int:
        """The battery digit, freshly asked of the printer (a status check)."""
        return self.status().battery

    def raw(self, data: Union[bytes, bytearray, memoryview], reply: int = 0) -> bytes:
        """Sends bytes unchanged (``DirectIO``) and returns up to ``reply`` bytes (0 to
        1024) of the printer's answer; fewer when the printer sent fewer, which is no
        error."""
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError(f"data must be bytes, not {type(data).__name__}")
        command = bytes(data)
        _check_int("reply", reply, 0, _MAX_REPLY)
        answer = (ctypes.c_uint8 * max(reply, 1))()
        count = ctypes.c_uint32(reply)
        with self._calling() as lib:
            self._check("DirectIO", lib.DirectIO(command, len(command), answer,
                                                 ctypes.byref(count)))
        return bytes(answer[:min(count.value, reply)])

    # -- text -------------------------------------------------------------------------

    def text(self, text: str, align: str = "left", bold: bool = False,
             size: Union[int, Tuple[int, int]] = (1, 1), font: str = "A",
             underline: bool = False, reverse: bool = False) -> None:
        """Prints text (``PrintText``). No line feed is added: end lines with ``"\\n"``.

        ``size`` is (width, height), each 1 to 8, or one number for both. The text goes to
        the library as UTF-16, which converts it to the code page in force (see the README:
        characters the code page lacks print as ``?``)."""
        wide = _utf16("text", text)
        alignment = _check_choice("align", align, _ALIGN)
        if isinstance(size, int) and not isinstance(size, bool):
            size = (size, size)
        if not isinstance(size, tuple) or len(size) != 2:
            raise TypeError("size must be (width, height) or one int")
        width = _check_int("size width", size[0], 1, 8)
        height = _check_int("size height", size[1], 1, 8)
        if font not in _FONTS:
            raise ValueError(f"font must be 'A' or 'B', not {font!r}")
        attribute = 0
        for bit, (name, flag) in enumerate((("font", font == "B"), ("bold", bold),
                                            ("underline", underline), ("reverse", reverse))):
            if not isinstance(flag, bool):
                raise TypeError(f"{name} must be a bool, not {type(flag).__name__}")
            attribute |= int(flag) << bit
        text_size = (width - 1) << 4 | (height - 1)
        with self._calling() as lib:
            self._check("PrintText", lib.PrintText(wide, alignment, attribute, text_size))

    @property
    def code_table(self) -> int:
        """The character code table (ESC t, 0 to 255: 0 PC437, 16 WPC1252, ...) that texts
        are printed with from now on (``GetCharacterSet``, ``SetCharacterSet``)."""
        with self._calling() as lib:
            return int(lib.GetCharacterSet()) & 0xFF

    @code_table.setter
    def code_table(self, value: int) -> None:
        _check_int("code_table", value, 0, 255)
        with self._calling() as lib:
            lib.SetCharacterSet(value)

    @property
    def international_set(self) -> int:
        """The international character set (ESC R, 0 to 255: 0 USA, 2 Germany, ...) of the
        texts printed from now on (``GetInterChrSet``, ``SetInterChrSet``)."""
        with self._calling() as lib:
            return int(lib.GetInterChrSet()) & 0xFF

    @international_set.setter
    def international_set(self, value: int) -> None:
        _check_int("international_set", value, 0, 255)
        with self._calling() as lib:
            lib.SetInterChrSet(value)

    # -- paper ------------------------------------------------------------------------

    def feed(self, lines: int = 1) -> None:
        """Feeds ``lines`` lines of paper (``LineFeed``); 0 feeds nothing."""
        _check_int("lines", lines, 0, _INT32_MAX)
        with self._calling() as lib:
            self._check("LineFeed", lib.LineFeed(lines))

    def next_position(self) -> None:
        """Feeds to the next print position (``NextPrintPos``, a form feed)."""
        with self._calling() as lib:
            self._check("NextPrintPos", lib.NextPrintPos())

    def image(self, path: PathType, width: Union[int, str] = "native", align: str = "left",
              level: int = 50) -> None:
        """Prints a BMP file (``PrintBitmap``). ``width`` is the print width in dots (1 to
        384), ``"full"`` (384) or ``"native"`` (the image's own, at most 384); the height
        follows the image's proportions. ``level`` is the black threshold in percent:
        higher prints darker."""
        if not isinstance(path, (str, os.PathLike)):
            raise TypeError(f"path must be a str or path, not {type(path).__name__}")
        wide = _utf16("path", os.fsdecode(path))
        dots = (_check_int("width", width, 1, _MAX_DOTS) if not isinstance(width, str)
                else _check_choice("width", width, _IMAGE_WIDTH))
        alignment = _check_choice("align", align, _ALIGN)
        _check_int("level", level, 0, 100)
        with self._calling() as lib:
            self._check("PrintBitmap", lib.PrintBitmap(wide, dots, alignment, level),
                        os.fsdecode(path))

    # -- barcodes ---------------------------------------------------------------------

    def barcode(self, data: Data, kind: str = "code128", height: int = 80, module: int = 3,
                align: str = "left", text: str = "below") -> None:
        """Prints a barcode or symbol (``PrintBarcode``); ``kind`` as in the zev tool:
        upca, upce, ean8, ean13, itf, codabar, code39, code93, code128, pdf417, qr, qr1,
        databar, maxicode2, maxicode3, maxicode4. ``height`` (1 to 255 dots) and ``text``
        (none, above, below: the readable line) are for linear codes; ``module`` is the
        module width or size, in the range the kind takes (linear 1 to 16, qr 1 to 8,
        pdf417 2 to 3, databar 2 to 6; MaxiCode has none). The library checks the data
        against the kind's rules (:class:`BarcodeError`)."""
        raw = _barcode_bytes(data)
        if not isinstance(kind, str):
            raise TypeError(f"kind must be a str, not {type(kind).__name__}")
        if kind not in BARCODE_KINDS:
            raise ValueError(f"kind must be one of {', '.join(BARCODE_KINDS)}, not {kind!r}")
        symbology, modules = BARCODE_KINDS[kind]
        _check_int("height", height, 1, 255)
        if modules is not None:
            _check_int("module", module, *modules)
        alignment = _check_choice("align", align, _ALIGN)
        position = _check_choice("text", text, _TEXT_POSITION)
        with self._calling() as lib:
            self._check("PrintBarcode", lib.PrintBarcode(raw, symbology, height, module,
                                                         alignment, position))

    def qr(self, data: Data, module: int = 4, align: str = "left", model: int = 2) -> None:
        """Prints a QR Code of model 2 (or 1) with modules of ``module`` dots (1 to 8)."""
        _check_int("model", model, 1, 2)
        self.barcode(data, "qr" if model == 2 else "qr1", module=module, align=align)

    def pdf417(self, data: Data, module: int = 2, align: str = "left") -> None:
        """Prints a PDF417 symbol with modules 2 or 3 dots wide."""
        self.barcode(data, "pdf417", module=module, align=align)

    def databar(self, data: Data, module: int = 2, align: str = "left") -> None:
        """Prints a two-dimensional GS1 DataBar symbol with modules 2 to 6 dots wide."""
        self.barcode(data, "databar", module=module, align=align)

    def maxicode(self, data: Data, mode: int = 2, align: str = "left") -> None:
        """Prints a MaxiCode symbol in mode 2, 3 or 4."""
        _check_int("mode", mode, 2, 4)
        self.barcode(data, f"maxicode{mode}", align=align)

    # -- cards ------------------------------------------------------------------------

    def read_card(self, timeout: Optional[float] = 30) -> Card:
        """Waits up to ``timeout`` seconds (None: no limit) for a swiped card and returns it.

        Arms the card reader (``MsrReadReady``) unless :meth:`arm_card_reader` already did,
        fetches what the reader hands out (``MsrReadTrack``; ``MsrReadFullTrack`` for a
        reader that sends whole raw tracks) and disarms it again, on the printer too. No
        card in time raises :class:`NoCardError` (also a ``TimeoutError``); that, Ctrl-C
        (KeyboardInterrupt) and any other exception disarm the reader before they are raised
        on. Printing is refused while the reader is armed."""
        if timeout is not None:
            if isinstance(timeout, bool) or not isinstance(timeout, (int, float)):
                raise TypeError(f"timeout must be a number or None, not "
                                f"{type(timeout).__name__}")
            if not 0 <= timeout < math.inf:
                raise ValueError(f"timeout must be 0 or more seconds, not {timeout}")
        deadline = None if timeout is None else time.monotonic() + timeout
        try:
            with self._calling() as lib:
                if lib.GetStat() != 8:
                    self._check("MsrReadReady", lib.MsrReadReady())
            card = self._wait_for_card(deadline, timeout)
        except BaseException:
            # What ended the wait goes on, whether or not the disarming goes out.
            with contextlib.suppress(ZevError):
                self.disarm_card_reader()
            raise
        self._disarm_on_both_sides()
        return card

    def arm_card_reader(self) -> None:
        """Arms the card reader (``MsrReadReady``) and returns at once: a swiped card is
        then announced to the :meth:`on_card` callback and fetched with :meth:`read_card`.
        Printing is refused until the card is fetched or :meth:`disarm_card_reader`."""
        with self._calling() as lib:
            self._check("MsrReadReady", lib.MsrReadReady())

    def disarm_card_reader(self) -> None:
        """Disarms the card reader (``MsrReadCancel``); nothing happens when it is not
        armed."""
        with self._calling() as lib:
            if lib.GetStat() == 8:
                self._check("MsrReadCancel", lib.MsrReadCancel())

    def on_card(self, callback: Optional[CardCallback]) -> None:
        """Calls ``callback(CardMessage)`` each time the armed card reader has stored a card
        (``ZevSetMessageHandler``, with the card message switched on by ``SetMsrMsgMode``);
        ``None`` unregisters it. A reader that sends whole raw tracks sends no message.

        The callback runs on the card reader's worker thread, while that thread waits for
        it: do little there (note the message, set an event, put it in a queue) and fetch
        the card with :meth:`read_card` from your own thread. Printer methods called from
        the callback raise RuntimeError. An exception in the callback is printed and
        dropped. The callback stays registered until replaced, ``on_card(None)`` or
        :meth:`close`."""
        if callback is not None and not callable(callback):
            raise TypeError(f"callback must be callable or None, not "
                            f"{type(callback).__name__}")
        with self._calling() as lib:
            connection = self._connection
            assert connection is not None  # the call checked that the printer is open
            if callback is None:
                lib.SetMsrMsgMode(0)
                lib.ZevSetMessageHandler(_NO_HANDLER, None)
                connection.handler_registered = False
                self._handler = None
                return

            target = callback

            def deliver(message: int, mask: int, lparam: int, context: object) -> None:
                _in_callback.active = True
                try:
                    target(CardMessage(message, mask))
                except BaseException:
                    # Printed and dropped while the flag is up: the exception's frames may
                    # hold the last reference to a Printer, which must not close here.
                    print("Exception ignored in the card callback:", file=sys.stderr)
                    traceback.print_exc()
                finally:
                    _in_callback.active = False

            handler = HANDLER(deliver)
            lib.ZevSetMessageHandler(handler, None)
            connection.handler_registered = True
            # The library calls the old handler no more once the new one is in: only now may
            # it go. The ctypes function lives as long as it is registered.
            self._handler = handler
            lib.SetMsrMsgMode(1)

    # -- inside -----------------------------------------------------------------------

    def _calling(self) -> "_Calling":
        return _Calling(self)

    @staticmethod
    def _not_in_callback() -> None:
        if getattr(_in_callback, "active", False):
            raise RuntimeError("printer methods must not be called from the card callback: "
                               "it runs on the card reader's thread; fetch the card from "
                               "your own thread")

    @staticmethod
    def _check(function: str, result: int, detail: Optional[str] = None) -> None:
        """Raises the exception for a non-zero result; for 32 it says why, from the state."""
        if result == 32:
            raise NotReadyError(32, function, state=library().GetStat())
        if result != 0:
            raise error_for(result, function, detail)

    def _wait_for_card(self, deadline: Optional[float], timeout: Optional[float]) -> Card:
        full_track = False
        while True:
            with self._calling() as lib:
                card, result = self._fetch(lib, full_track)
            if card is not None:
                return card
            if deadline is not None and time.monotonic() >= deadline:
                raise NoCardError(603, "MsrReadTrack", f"no card within {timeout:g} s")
            if result == 107 and not full_track:
                full_track = True  # the reader sends whole raw track blocks
            elif full_track:
                time.sleep(_CARD_POLL)  # nothing waits for a full-track fetch: poll

    def _fetch(self, lib: ctypes.CDLL, full_track: bool) -> Tuple[Optional[Card], int]:
        """One fetch: the card, or None and the result (603: nothing yet, 107: the reader
        sends full tracks). MsrReadTrack waits up to 500 ms for the card."""
        if full_track:
            text = self._fetch_full_track(lib)
            return (Card(full_track=text), 0) if text is not None else (None, 603)
        buffers = [(ctypes.c_uint8 * _RECORD_SIZE)() for _ in range(3)]
        try:
            result = lib.MsrReadTrack(*buffers)
            if result in (603, 107):
                return None, result
            self._check("MsrReadTrack", result)
            if buffers[0][0] == 0x01:
                return Card(record=bytes(buffers[0])), 0
            tracks = [_text_until_zero(b) for b in buffers]
            if any(tracks):
                return Card(tracks[0], tracks[1], tracks[2]), 0
            # The reader type hands no tracks out by itself: the joined text still waits.
            return Card(full_track=self._fetch_full_track(lib) or ""), 0
        finally:
            for b in buffers:
                ctypes.memset(b, 0, ctypes.sizeof(b))

    def _fetch_full_track(self, lib: ctypes.CDLL) -> Optional[str]:
        buffer = (ctypes.c_uint8 * _FULL_TRACK_SIZE)()
        try:
            result = lib.MsrReadFullTrack(buffer, _FULL_TRACK_SIZE)
            if result == 603:
                return None
            self._check("MsrReadFullTrack", result)
            return _text_until_zero(buffer)
        finally:
            ctypes.memset(buffer, 0, ctypes.sizeof(buffer))

    def _disarm_on_both_sides(self) -> None:
        # A fetch that handed tracks out ended the armed state in the library only, while
        # the printer's reader still reads: arming and disarming again sends the printer
        # the disarming command that suits its firmware.
        with self._calling() as lib:
            if lib.GetStat() != 8 and lib.MsrReadReady() != 0:
                return
            self._check("MsrReadCancel", lib.MsrReadCancel())


def _close_at_exit() -> None:
    # The card reader's worker must not outlive the interpreter's teardown.
    with call_lock:
        if _open is not None:
            _open.close()


atexit.register(_close_at_exit)


class _Calling:
    """``with printer._calling() as lib``: the library, for one sequence of calls on an
    open printer, taken one at a time and refused from the card callback."""

    def __init__(self, printer: Printer) -> None:
        self._printer = printer

    def __enter__(self) -> ctypes.CDLL:
        # Checked before the lock: the application's thread may hold it while it waits for
        # the card reader's thread, which runs the callback.
        self._printer._not_in_callback()
        call_lock.acquire()
        try:
            _close_orphan()
            if self._printer.closed:
                raise ValueError("the printer is closed")
        except BaseException:
            call_lock.release()
            raise
        return library()

    def __exit__(self, *exc: object) -> None:
        call_lock.release()
