# SPDX-License-Identifier: MIT
"""The printer: one libzev printer handle as a Python object.

Each method checks its arguments (TypeError, ValueError) before anything is sent, calls the
C function named in its docstring and turns a non-zero result into a :class:`ZevError` that
carries the library's message about it.
"""

from __future__ import annotations

import atexit
import contextlib
import ctypes
import math
import os
import sys
import tempfile
import threading
import time
import traceback
from typing import (Any, Callable, Dict, Iterator, List, NamedTuple, Optional, Protocol, Set,
                    Tuple, Union)

from . import _header as h
from ._library import CARD_HANDLER, library
from .card import Card
from .errors import NoCardError, NotReadyError, ZevError, describe_state, error_for

__all__ = ["Printer", "Status", "CardMessage", "BARCODE_KINDS", "DITHERS"]

PathType = Union[str, "os.PathLike[str]"]


class PILImage(Protocol):
    """What the package uses of a PIL image (``PIL.Image.Image``), without needing Pillow."""

    mode: str
    info: Dict[str, Any]

    def convert(self, mode: str) -> Any: ...

    def save(self, fp: Any, format: Optional[str] = None, **params: Any) -> None: ...


ImageSource = Union[str, "os.PathLike[str]", PILImage]
Data = Union[str, bytes]  # barcode data

_ALIGN = {"left": h.ZEV_ALIGN_LEFT, "center": h.ZEV_ALIGN_CENTER, "right": h.ZEV_ALIGN_RIGHT}
_TEXT_POSITION = {"none": h.ZEV_HRI_NONE, "above": h.ZEV_HRI_ABOVE, "below": h.ZEV_HRI_BELOW}
_IMAGE_WIDTH = {"full": h.ZEV_BITMAP_FULL_WIDTH, "native": h.ZEV_BITMAP_OWN_WIDTH}
# How greys become dots, by name.
DITHERS: Dict[str, int] = {"floyd-steinberg": h.ZEV_DITHER_FLOYD_STEINBERG,
                           "atkinson": h.ZEV_DITHER_ATKINSON,
                           "threshold": h.ZEV_DITHER_THRESHOLD}
# The modes a PNG holds a PIL image in as it is (16-bit greys included); others are
# converted first.
_PNG_MODES = ("1", "L", "LA", "P", "RGB", "RGBA", "I", "I;16")
# GS V 65 / 66 n: feed the paper to the cutter (and n dots more), then cut it whole or
# partly.
_FULL_CUT = b"\x1dVA\x00"
_PARTIAL_CUT = b"\x1dVB\x00"
_FONTS = ("A", "B")
_INT32_MAX = 2**31 - 1

# Barcode kinds by their names in the zev tool: the symbology, and the module sizes the
# printer takes for it (None: no module setting).
BARCODE_KINDS: Dict[str, Tuple[int, Optional[Tuple[int, int]]]] = {
    "upca": (h.ZEV_UPC_A, (1, 16)), "upce": (h.ZEV_UPC_E, (1, 16)),
    "ean8": (h.ZEV_EAN8, (1, 16)), "ean13": (h.ZEV_EAN13, (1, 16)),
    "itf": (h.ZEV_ITF, (1, 16)), "codabar": (h.ZEV_CODABAR, (1, 16)),
    "code39": (h.ZEV_CODE39, (1, 16)), "code93": (h.ZEV_CODE93, (1, 16)),
    "code128": (h.ZEV_CODE128, (1, 16)), "pdf417": (h.ZEV_PDF417, (2, 3)),
    "qr": (h.ZEV_QR, (1, 8)), "qr1": (h.ZEV_QR_MODEL1, (1, 8)),
    "databar": (h.ZEV_GS1_DATABAR, (2, 6)), "maxicode2": (h.ZEV_MAXICODE_MODE2, None),
    "maxicode3": (h.ZEV_MAXICODE_MODE3, None), "maxicode4": (h.ZEV_MAXICODE_MODE4, None),
}

_CARD_POLL = 0.1  # seconds between polls of a full-track reader
_NO_HANDLER = CARD_HANDLER(0)  # the null handler, which unregisters

# A flag raised on a card reader's thread while it runs a card callback.
_in_callback = threading.local()


class _Handle:
    """One open printer handle, and the C card handler that must live as long as the library
    may call it. It outlives its :class:`Printer` when that is dropped on a card reader's
    thread, inside a card callback, where nothing may close: it is then closed by the
    package's next call from another thread, or at exit."""

    def __init__(self, pointer: int, port: str) -> None:
        self.pointer = ctypes.c_void_p(pointer)
        self.port = port
        self.closed = False
        self.handler: Optional[object] = None  # the registered CARD_HANDLER

    def close(self) -> None:
        """Unregisters the card handler and closes the handle (``zev_close`` disarms an
        armed card reader, on the printer too); on an application thread, with nothing else
        using the handle."""
        lib = library()
        if self.handler is not None:
            # Once this returns the handler runs no more, and its C function may go.
            lib.zev_card_set_handler(self.pointer, _NO_HANDLER, None)
        lib.zev_close(self.pointer)
        self.closed = True
        self.handler = None
        with _registry_lock:
            _open_handles.discard(self)


# Every handle open in the process (for the exit), and those whose Printer was dropped in a
# card callback (closed by the next call from an application thread).
_open_handles: Set[_Handle] = set()
_orphans: List[_Handle] = []
_registry_lock = threading.Lock()
# Held while orphans close, so that a call that finds one waits until its port is free.
_orphan_lock = threading.Lock()


def _close_orphans() -> None:
    """Closes the handles whose Printer was dropped in a card callback; on an application
    thread."""
    if not _orphans:
        return
    with _orphan_lock:
        while _orphans:
            try:
                _orphans[0].close()
            finally:
                with _registry_lock:
                    _orphans.pop(0)


def _close_at_exit() -> None:
    # No card reader's worker may outlive the interpreter's teardown.
    with _orphan_lock, _registry_lock:
        handles = list(_open_handles)
    for handle in handles:
        if not handle.closed:
            handle.close()


atexit.register(_close_at_exit)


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


def _utf8(name: str, text: object) -> bytes:
    """A str as the zero-terminated UTF-8 the library takes; a lone surrogate becomes '?',
    as the library prints it. An embedded NUL would end the text early."""
    if not isinstance(text, str):
        raise TypeError(f"{name} must be a str, not {type(text).__name__}")
    if "\0" in text:
        raise ValueError(f"{name} must not contain a NUL character")
    return text.encode("utf-8", "replace")


def _path_bytes(name: str, path: object) -> bytes:
    """A path as the library takes it: the file system's own bytes (UTF-8 on Windows)."""
    if not isinstance(path, (str, os.PathLike)):
        raise TypeError(f"{name} must be a str or path, not {type(path).__name__}")
    raw = os.fsencode(path)
    if b"\0" in raw:
        raise ValueError(f"{name} must not contain a NUL character")
    return raw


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


def _words(text: Optional[bytes]) -> str:
    return (text or b"").decode("utf-8", "replace")


class Status(NamedTuple):
    """The printer's state and battery digit after a status check (``zev_status``).

    ``state`` is the library's number: 0 ready, 8 card reader armed, 32 the condition is
    unknown, or the condition bits 1 paper end, 2 cover open, 128 error. ``battery`` is the
    printer's battery digit, 0 to 9.
    """

    state: int
    battery: int

    @property
    def ready(self) -> bool:
        return self.state == h.ZEV_STATE_READY

    @property
    def cover_open(self) -> bool:
        return bool(self.state & h.ZEV_STATE_COVER_OPEN)

    @property
    def paper_end(self) -> bool:
        return bool(self.state & h.ZEV_STATE_PAPER_END)

    @property
    def error(self) -> bool:
        return bool(self.state & h.ZEV_STATE_ERROR)

    @property
    def armed(self) -> bool:
        """The card reader is armed: no status was asked of the printer, and the battery
        digit is that of the last check."""
        return self.state == h.ZEV_STATE_MSR_ARMED

    def __str__(self) -> str:
        return f"{describe_state(self.state)}, battery {self.battery}"


class CardMessage(NamedTuple):
    """A card has been stored. ``mask`` says what: bit 0 track 1, bit 1 track 2, bit 2
    track 3, or 8 for an enciphered record."""

    mask: int

    @property
    def enciphered(self) -> bool:
        return self.mask == h.ZEV_CARD_ENCIPHERED

    @property
    def tracks(self) -> Tuple[int, ...]:
        """The tracks stored, e.g. ``(1, 2)``; ``()`` for an enciphered record."""
        if self.enciphered:
            return ()
        bits = (h.ZEV_CARD_TRACK_1, h.ZEV_CARD_TRACK_2, h.ZEV_CARD_TRACK_3)
        return tuple(n for n, bit in enumerate(bits, 1) if self.mask & bit)


CardCallback = Callable[[CardMessage], None]


class Printer:
    """The printer on a port, open from construction to :meth:`close`.

    ``Printer("COM1:", timeout_ms=1000)`` opens it (``zev_open``): the port descriptor with
    its colon (on Linux ``ZEV_PORT_COM1`` says which device ``COM1:`` is) and the read
    time-out in milliseconds. Use it as a context manager, which closes it on leaving, also
    on an exception. Each Printer is a printer of its own: several may be open at once, on
    different ports, each with its own card reader and callback. A port is open at most once:
    a second Printer on it raises :class:`AlreadyOpenError`.

    Methods may be called from any thread; calls on one Printer take turns, calls on
    different Printers run at once. They must not be called from a card callback (see
    :meth:`on_card`).
    """

    # None until the open succeeds; also for __del__ after a failed __init__.
    _handle: Optional[_Handle] = None

    def __init__(self, port: str = "COM1:", timeout_ms: int = 1000) -> None:
        if not isinstance(port, str):
            raise TypeError(f"port must be a str, not {type(port).__name__}")
        if ":" not in port:
            raise ValueError(f"port must be a device name with its colon, as 'COM1:', "
                             f"not {port!r}")
        _check_int("timeout_ms", timeout_ms, 0, 2**32 - 1)
        name = _path_bytes("port", port)
        self.port = port
        self._lock = threading.RLock()
        self._not_in_callback()
        _close_orphans()
        lib = library()
        pointer = ctypes.c_void_p()
        result = lib.zev_open(name, timeout_ms, ctypes.byref(pointer))
        if result != h.ZEV_OK:
            # The message of this thread's last failed open.
            raise error_for(result, "zev_open", _words(lib.zev_error_message(None)))
        handle = _Handle(pointer.value or 0, port)
        with _registry_lock:
            _open_handles.add(handle)
        self._handle = handle

    # -- the connection ---------------------------------------------------------------

    def close(self) -> None:
        """Closes the printer (``zev_close``): disarms the card reader, unregisters the card
        callback and closes the port. A call in progress on another thread ends first. A
        second close does nothing."""
        self._not_in_callback()
        _close_orphans()
        with self._lock:
            if self._handle is not None and not self._handle.closed:
                self._handle.close()

    @property
    def closed(self) -> bool:
        return self._handle is None or self._handle.closed

    @property
    def device(self) -> str:
        """The device path the port name opened (``/dev/ttyUSB0``, ``\\\\.\\COM3``)."""
        with self._calling() as (lib, handle):
            return _words(lib.zev_device_path(handle))

    def __enter__(self) -> "Printer":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        # A printer dropped unclosed is closed, as a file is. A card reader's thread must not
        # close (the printer's own waits for it): dropped there, its handle waits for the
        # next call from another thread, or the exit.
        handle = self._handle
        if handle is None or handle.closed:
            return
        if getattr(_in_callback, "active", False):
            with _registry_lock:
                _orphans.append(handle)
            return
        try:
            self.close()
        except Exception:
            pass  # at interpreter exit the library may be gone already

    def __repr__(self) -> str:
        return f"Printer({self.port!r}{', closed' if self.closed else ''})"

    def status(self) -> Status:
        """Asks the printer for its condition and battery (``zev_status``). A check that
        finds the printer ready lets printing resume after a condition has cleared. While
        the card reader is armed nothing is asked and the status says so (``armed``)."""
        state, battery = ctypes.c_int32(), ctypes.c_int32()
        with self._calling() as (lib, handle):
            result = lib.zev_status(handle, ctypes.byref(state), ctypes.byref(battery))
            if result != h.ZEV_ERR_MSR_ARMED:
                self._check(lib, handle, "zev_status", result)
        return Status(state.value, battery.value)

    @property
    def battery(self) -> int:
        """The battery digit, freshly asked of the printer (a status check)."""
        return self.status().battery

    def raw(self, data: Union[bytes, bytearray, memoryview], reply: int = 0) -> bytes:
        """Sends bytes unchanged (``zev_raw``) and returns up to ``reply`` bytes (0 to 1024)
        of the printer's answer; fewer when the printer sent fewer, which is no error."""
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError(f"data must be bytes, not {type(data).__name__}")
        command = bytes(data)
        _check_int("reply", reply, 0, h.ZEV_RAW_REPLY_MAX)
        answer = (ctypes.c_uint8 * max(reply, 1))()
        count = ctypes.c_uint32(reply)
        with self._calling() as (lib, handle):
            self._check(lib, handle, "zev_raw", lib.zev_raw(handle, command, len(command),
                                                            answer, ctypes.byref(count)))
        return bytes(answer[:min(count.value, reply)])

    # -- text -------------------------------------------------------------------------

    def text(self, text: str, align: str = "left", bold: bool = False,
             size: Union[int, Tuple[int, int]] = (1, 1), font: str = "A",
             underline: bool = False, reverse: bool = False) -> None:
        """Prints text (``zev_print_text``). No line feed is added: end lines with ``"\\n"``.

        ``size`` is (width, height), each 1 to 8, or one number for both. Any language
        prints: unless :attr:`code_table` fixes a table, the library picks the printer's
        code tables run by run, switching inside a line where the text needs it; characters
        no table holds print as ``?``. Text is text: no control character but line feed,
        carriage return and tab reaches the printer (each other prints as ``?``, so that no
        text can cut, reset or open the drawer; commands go through :meth:`raw`)."""
        encoded = _utf8("text", text)
        alignment = _check_choice("align", align, _ALIGN)
        if isinstance(size, int) and not isinstance(size, bool):
            size = (size, size)
        if not isinstance(size, tuple) or len(size) != 2:
            raise TypeError("size must be (width, height) or one int")
        width = _check_int("size width", size[0], 1, 8)
        height = _check_int("size height", size[1], 1, 8)
        if font not in _FONTS:
            raise ValueError(f"font must be 'A' or 'B', not {font!r}")
        attributes = 0
        for bit, name, flag in ((h.ZEV_TEXT_FONT_B, "font", font == "B"),
                                (h.ZEV_TEXT_EMPHASIZED, "bold", bold),
                                (h.ZEV_TEXT_UNDERLINE, "underline", underline),
                                (h.ZEV_TEXT_REVERSE, "reverse", reverse)):
            if not isinstance(flag, bool):
                raise TypeError(f"{name} must be a bool, not {type(flag).__name__}")
            attributes |= bit if flag else 0
        with self._calling() as (lib, handle):
            self._check(lib, handle, "zev_print_text", lib.zev_print_text(
                handle, encoded, alignment, attributes, h.text_size(width, height)))

    @property
    def code_table(self) -> Optional[int]:
        """The character code table (ESC t, 0 to 255: 0 PC437, 17 PC866, 18 PC852, ...) that
        texts are printed with from now on, or None (the default) for the library's choice
        of tables for each run of text (``zev_get_code_table``, ``zev_set_code_table``)."""
        table = self._get_setting("zev_get_code_table")
        return None if table == h.ZEV_CODE_TABLE_AUTO else table

    @code_table.setter
    def code_table(self, value: Optional[int]) -> None:
        if value is None:
            with self._calling() as (lib, handle):
                self._check(lib, handle, "zev_set_code_table",
                            lib.zev_set_code_table(handle, h.ZEV_CODE_TABLE_AUTO))
        else:
            self._set_setting("zev_set_code_table", "code_table", value)

    @property
    def international_set(self) -> int:
        """The international character set (ESC R, 0 to 255: 0 USA, 2 Germany, ...) of the
        texts printed from now on (``zev_get_international_set``,
        ``zev_set_international_set``)."""
        return self._get_setting("zev_get_international_set")

    @international_set.setter
    def international_set(self, value: int) -> None:
        self._set_setting("zev_set_international_set", "international_set", value)

    # -- paper ------------------------------------------------------------------------

    def feed(self, lines: int = 1) -> None:
        """Feeds ``lines`` lines of paper (``zev_line_feed``); 0 feeds nothing."""
        _check_int("lines", lines, 0, _INT32_MAX)
        with self._calling() as (lib, handle):
            self._check(lib, handle, "zev_line_feed", lib.zev_line_feed(handle, lines))

    def next_position(self) -> None:
        """Feeds to the next print position (``zev_next_position``, a form feed)."""
        with self._calling() as (lib, handle):
            self._check(lib, handle, "zev_next_position", lib.zev_next_position(handle))

    def cut(self, partial: bool = False) -> None:
        """Feeds the paper to the cutter and cuts it (``GS V`` through ``zev_raw``); a
        partial cut leaves a point uncut."""
        if not isinstance(partial, bool):
            raise TypeError(f"partial must be a bool, not {type(partial).__name__}")
        self.raw(_PARTIAL_CUT if partial else _FULL_CUT)

    @contextlib.contextmanager
    def receipt(self, feed: int = 3, cut: bool = False) -> Iterator["Printer"]:
        """``with p.receipt():`` ends what is printed inside with ``feed`` lines of paper
        (enough to tear the receipt off) and, with ``cut``, a cut. An exception inside goes
        on as it came, with nothing fed."""
        _check_int("feed", feed, 0, _INT32_MAX)
        if not isinstance(cut, bool):
            raise TypeError(f"cut must be a bool, not {type(cut).__name__}")
        yield self
        self.feed(feed)
        if cut:
            self.cut()

    def image(self, image: ImageSource, width: Union[None, int, str] = None,
              align: str = "left", dither: str = "floyd-steinberg",
              level: Optional[int] = None) -> None:
        """Prints an image (``zev_print_image``): a PNG, JPEG, GIF (its first frame) or BMP
        file, told by its contents, or a PIL image where Pillow is installed. The library
        scales it by area averaging, prints transparency as white and turns a JPEG upright
        as its Exif block says.

        ``width`` is None (the image's own width, at most the print width of 384 dots),
        ``"full"`` (the print width), ``"native"`` (the same as None) or dots, 1 to 384; the
        height follows the image's proportions. ``dither`` is how greys become dots:
        ``"floyd-steinberg"`` (smooth greys, for photographs), ``"atkinson"`` (crisper) or
        ``"threshold"`` (for logos and text). ``level`` (0 to 100) is the threshold's grey in
        percent of white, or for the other two a darkening above 50 and a lightening below.
        A file that is no image, ends early, is corrupt, too large or unreadable raises
        :class:`BitmapError` with its own code and the library's words."""
        if width is None:
            dots = h.ZEV_BITMAP_OWN_WIDTH
        elif isinstance(width, str):
            dots = _check_choice("width", width, _IMAGE_WIDTH)
        else:
            dots = _check_int("width", width, 1, h.ZEV_PRINT_WIDTH)
        alignment = _check_choice("align", align, _ALIGN)
        method = _check_choice("dither", dither, DITHERS)
        if level is not None:
            method = h.dither_level(method, _check_int("level", level, 0, 100))
        with self._image_file(image) as name:
            with self._calling() as (lib, handle):
                self._check(lib, handle, "zev_print_image",
                            lib.zev_print_image(handle, name, dots, alignment, method))

    @staticmethod
    @contextlib.contextmanager
    def _image_file(image: Any) -> Iterator[bytes]:
        """The path of an image file as the library takes it. A PIL image is saved as a PNG
        in a temporary file for the call: the library then decodes, scales and dithers it as
        any file, with the same results; a PNG keeps every dot and its transparency."""
        pil = sys.modules.get("PIL.Image")  # a PIL image means Pillow has been imported
        if pil is None or not isinstance(image, pil.Image):
            yield _path_bytes("image", image)
            return
        if image.mode not in _PNG_MODES:
            has_alpha = "A" in image.mode or "transparency" in image.info
            image = image.convert("RGBA" if has_alpha else "RGB")
        descriptor, path = tempfile.mkstemp(prefix="zev-image-", suffix=".png")
        try:
            with os.fdopen(descriptor, "wb") as file:
                image.save(file, format="PNG", compress_level=1)
            yield os.fsencode(path)
        finally:
            os.unlink(path)

    # -- barcodes ---------------------------------------------------------------------

    def barcode(self, data: Data, kind: str = "code128", height: int = 80, module: int = 3,
                align: str = "left", text: str = "below") -> None:
        """Prints a barcode or symbol (``zev_print_barcode``); ``kind`` as in the zev tool:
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
        with self._calling() as (lib, handle):
            self._check(lib, handle, "zev_print_barcode", lib.zev_print_barcode(
                handle, raw, symbology, height, module, alignment, position))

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

        Arms the card reader (``zev_card_arm``) unless :meth:`arm_card_reader` already did,
        fetches what the reader hands out (``zev_card_read_tracks``;
        ``zev_card_read_full_track`` for a reader that sends whole raw tracks) and disarms
        it again, on the printer too. No card in time raises :class:`NoCardError` (also a
        ``TimeoutError``); that, Ctrl-C (KeyboardInterrupt) and any other exception disarm
        the reader before they are raised on. Printing is refused while the reader is
        armed."""
        if timeout is not None:
            if isinstance(timeout, bool) or not isinstance(timeout, (int, float)):
                raise TypeError(f"timeout must be a number or None, not "
                                f"{type(timeout).__name__}")
            if not 0 <= timeout < math.inf:
                raise ValueError(f"timeout must be 0 or more seconds, not {timeout}")
        deadline = None if timeout is None else time.monotonic() + timeout
        try:
            with self._calling() as (lib, handle):
                if self._state(lib, handle) != h.ZEV_STATE_MSR_ARMED:
                    self._check(lib, handle, "zev_card_arm", lib.zev_card_arm(handle))
            card = self._wait_for_card(deadline, timeout)
        except BaseException:
            # What ended the wait goes on, whether or not the disarming goes out.
            with contextlib.suppress(ZevError, ValueError):
                self.disarm_card_reader()
            raise
        # Plain tracks handed out disarmed the reader, in the library and on the printer;
        # a reader that sends whole raw tracks stays armed until it is cancelled.
        self.disarm_card_reader()
        return card

    def arm_card_reader(self) -> None:
        """Arms the card reader (``zev_card_arm``) and returns at once: a swiped card is
        then announced to the :meth:`on_card` callback and fetched with :meth:`read_card`.
        Printing is refused until the card is fetched or :meth:`disarm_card_reader`."""
        with self._calling() as (lib, handle):
            self._check(lib, handle, "zev_card_arm", lib.zev_card_arm(handle))

    def disarm_card_reader(self) -> None:
        """Disarms the card reader (``zev_card_cancel``); nothing happens when it is not
        armed."""
        with self._calling() as (lib, handle):
            if self._state(lib, handle) == h.ZEV_STATE_MSR_ARMED:
                self._check(lib, handle, "zev_card_cancel", lib.zev_card_cancel(handle))

    def on_card(self, callback: Optional[CardCallback]) -> None:
        """Calls ``callback(CardMessage)`` each time the armed card reader has stored a card
        (``zev_card_set_handler``); ``None`` unregisters it. A reader that sends whole raw
        tracks tells of no card.

        The callback runs on this printer's card reader thread, while that thread waits for
        it: do little there (note the message, set an event, put it in a queue) and fetch
        the card with :meth:`read_card` from your own thread. Printer methods called from
        the callback raise RuntimeError. An exception in the callback is printed and
        dropped. The callback stays registered until replaced, ``on_card(None)`` or
        :meth:`close`."""
        if callback is not None and not callable(callback):
            raise TypeError(f"callback must be callable or None, not "
                            f"{type(callback).__name__}")
        with self._calling() as (lib, handle):
            assert self._handle is not None  # the call checked that the printer is open
            if callback is None:
                self._check(lib, handle, "zev_card_set_handler",
                            lib.zev_card_set_handler(handle, _NO_HANDLER, None))
                self._handle.handler = None
                return

            target = callback

            def deliver(printer: Optional[int], tracks: int, context: Optional[int]) -> None:
                _in_callback.active = True
                try:
                    target(CardMessage(tracks))
                except BaseException:
                    # Printed and dropped while the flag is up: the exception's frames may
                    # hold the last reference to a Printer, which must not close here.
                    print("Exception ignored in the card callback:", file=sys.stderr)
                    traceback.print_exc()
                finally:
                    _in_callback.active = False

            handler = CARD_HANDLER(deliver)
            self._check(lib, handle, "zev_card_set_handler",
                        lib.zev_card_set_handler(handle, handler, None))
            # The library calls the old handler no more once the new one is in: only now may
            # it go. The C function lives as long as it is registered.
            self._handle.handler = handler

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
    def _state(lib: ctypes.CDLL, handle: ctypes.c_void_p) -> int:
        """The state the last exchange left (``zev_get_state``), without asking."""
        state = ctypes.c_int32()
        lib.zev_get_state(handle, ctypes.byref(state), None)
        return state.value

    @classmethod
    def _check(cls, lib: ctypes.CDLL, handle: ctypes.c_void_p, function: str,
               result: int) -> None:
        """Raises the exception for a non-zero result, with the library's message; for 32
        also the state that refused it."""
        if result == h.ZEV_OK:
            return
        message = _words(lib.zev_error_message(handle))
        if result == h.ZEV_ERR_NOT_READY:
            raise NotReadyError(result, function, message, state=cls._state(lib, handle))
        raise error_for(result, function, message)

    def _get_setting(self, function: str) -> int:
        value = ctypes.c_int32()
        with self._calling() as (lib, handle):
            self._check(lib, handle, function,
                        getattr(lib, function)(handle, ctypes.byref(value)))
        return value.value

    def _set_setting(self, function: str, name: str, value: int) -> None:
        _check_int(name, value, 0, 255)
        with self._calling() as (lib, handle):
            self._check(lib, handle, function, getattr(lib, function)(handle, value))

    def _wait_for_card(self, deadline: Optional[float], timeout: Optional[float]) -> Card:
        full_track = False
        while True:
            with self._calling() as (lib, handle):
                card, result = self._fetch(lib, handle, full_track)
            if card is not None:
                return card
            if deadline is not None and time.monotonic() >= deadline:
                raise NoCardError(h.ZEV_ERR_MSR_NO_DATA, "zev_card_read_tracks",
                                  f"no card within {timeout:g} s")
            if result == h.ZEV_ERR_MSR_NOT_OFFERED and not full_track:
                full_track = True  # the reader sends whole raw track blocks
            elif full_track:
                time.sleep(_CARD_POLL)  # nothing waits for a full-track fetch: poll

    def _fetch(self, lib: ctypes.CDLL, handle: ctypes.c_void_p,
               full_track: bool) -> Tuple[Optional[Card], int]:
        """One fetch: the card, or None and the result (603: nothing yet, 107: the reader
        sends full tracks). zev_card_read_tracks waits up to 500 ms for the card."""
        if full_track:
            text = self._fetch_full_track(lib, handle)
            return (Card(full_track=text), 0) if text is not None else (None, 603)
        # The enciphered record, the larger, goes into the first buffer.
        buffers = [(ctypes.c_uint8 * h.ZEV_ENCIPHERED_RECORD_SIZE)() for _ in range(3)]
        try:
            result = lib.zev_card_read_tracks(handle, *buffers)
            if result in (h.ZEV_ERR_MSR_NO_DATA, h.ZEV_ERR_MSR_NOT_OFFERED):
                return None, result
            self._check(lib, handle, "zev_card_read_tracks", result)
            if buffers[0][0] == 0x01:
                return Card(record=bytes(buffers[0])), 0
            tracks = [_text_until_zero(b) for b in buffers]
            if any(tracks):
                return Card(tracks[0], tracks[1], tracks[2]), 0
            # The reader type hands no tracks out by itself: the joined text still waits.
            return Card(full_track=self._fetch_full_track(lib, handle) or ""), 0
        finally:
            for b in buffers:
                ctypes.memset(b, 0, ctypes.sizeof(b))

    def _fetch_full_track(self, lib: ctypes.CDLL, handle: ctypes.c_void_p) -> Optional[str]:
        buffer = (ctypes.c_uint8 * h.ZEV_FULL_TRACK_SIZE)()
        try:
            result = lib.zev_card_read_full_track(handle, buffer, h.ZEV_FULL_TRACK_SIZE)
            if result == h.ZEV_ERR_MSR_NO_DATA:
                return None
            self._check(lib, handle, "zev_card_read_full_track", result)
            return _text_until_zero(buffer)
        finally:
            ctypes.memset(buffer, 0, ctypes.sizeof(buffer))


class _Calling:
    """``with printer._calling() as (lib, handle)``: the library and the printer's handle,
    for one sequence of calls on an open printer, which calls on it from other threads wait
    for; refused from a card callback."""

    def __init__(self, printer: Printer) -> None:
        self._printer = printer

    def __enter__(self) -> Tuple[ctypes.CDLL, ctypes.c_void_p]:
        # Checked before the lock: the application's thread may hold it while it waits for
        # the card reader's thread, which runs the callback.
        self._printer._not_in_callback()
        _close_orphans()
        self._printer._lock.acquire()
        handle = self._printer._handle
        if handle is None or handle.closed:
            self._printer._lock.release()
            raise ValueError("the printer is closed")
        return library(), handle.pointer

    def __exit__(self, *exc: object) -> None:
        self._printer._lock.release()
