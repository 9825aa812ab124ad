# SPDX-License-Identifier: MIT
"""Finding and loading libzev, and the C prototypes of its exports.

The library is loaded on first use, so that ``import zev`` works on a machine without it
(for documentation and type checking); the first call that needs it raises
:class:`LibraryNotFoundError` when it cannot be found.
"""

from __future__ import annotations

import ctypes
import os
import sys
import threading
from typing import List, Optional

__all__ = ["LibraryNotFoundError", "library", "library_names", "CARD_HANDLER"]


class LibraryNotFoundError(OSError):
    """libzev could not be loaded: not installed, or ``ZEV_LIBRARY`` names no library."""


_loaded: Optional[ctypes.CDLL] = None
_load_lock = threading.Lock()

_i32 = ctypes.c_int32
_u32 = ctypes.c_uint32
_char16_p = ctypes.POINTER(ctypes.c_uint16)  # zev_char16: 16-bit code units on every platform
_bytes_p = ctypes.POINTER(ctypes.c_uint8)
_i32_p = ctypes.POINTER(_i32)
_u32_p = ctypes.POINTER(_u32)
_handle = ctypes.c_void_p  # zev_printer *
_text = ctypes.c_char_p  # UTF-8

# void (*)(uint32_t message, uintptr_t wParam, intptr_t lParam, void* context), C calling
# convention on every platform.
_MESSAGE_HANDLER = ctypes.CFUNCTYPE(None, ctypes.c_uint32, ctypes.c_size_t, ctypes.c_ssize_t,
                                    ctypes.c_void_p)
# zev_card_handler: void (*)(zev_printer* printer, uint32_t tracks, void* context).
CARD_HANDLER = ctypes.CFUNCTYPE(None, _handle, ctypes.c_uint32, ctypes.c_void_p)
# zev_progress_handler: void (*)(zev_printer* printer, uint64_t done, uint64_t total, void*
# context). Declared as the header has it; the package registers none.
_PROGRESS_HANDLER = ctypes.CFUNCTYPE(None, _handle, ctypes.c_uint64, ctypes.c_uint64,
                                     ctypes.c_void_p)

# name: (result type, argument types), as include/zev.h declares them.
_PROTOTYPES = {
    # The 29 functions on the default printer, and its message handler.
    "PrinterOpen": (_i32, [_char16_p, _u32]),
    "PrinterClose": (_i32, []),
    "GetResultCode": (_i32, []),
    "CheckPrinter": (_i32, []),
    "GetStat": (_i32, []),
    "GetPowerValue": (_i32, []),
    "DirectIO": (_i32, [ctypes.c_char_p, _u32, _bytes_p, _u32_p]),
    "PrintText": (_i32, [_char16_p, _i32, _i32, _i32]),
    "SetCharacterSet": (None, [_i32]),
    "SetInterChrSet": (None, [_i32]),
    "GetCharacterSet": (_i32, []),
    "GetInterChrSet": (_i32, []),
    "LineFeed": (_i32, [_i32]),
    "NextPrintPos": (_i32, []),
    "PrintBitmap": (_i32, [_char16_p, _i32, _i32, _i32]),
    "PrintBarcode": (_i32, [ctypes.c_char_p, _i32, _i32, _i32, _i32, _i32]),
    "MsrReadReady": (_i32, []),
    "MsrReadCancel": (_i32, []),
    "MsrReadTrack": (_i32, [_bytes_p, _bytes_p, _bytes_p]),
    "MsrRead1Track": (_i32, [_bytes_p, _u32]),
    "MsrRead2Track": (_i32, [_bytes_p, _u32]),
    "MsrRead3Track": (_i32, [_bytes_p, _u32]),
    "MsrReadFullTrack": (_i32, [_bytes_p, _u32]),
    "GetTrack1": (_char16_p, []),
    "GetTrack2": (_char16_p, []),
    "GetTrack3": (_char16_p, []),
    "SetMsrMsgMode": (None, [_i32]),
    "SetMsrMessageValue": (_i32, [_i32]),
    "GetMsrMessageValue": (_i32, []),
    "ZevSetMessageHandler": (None, [_MESSAGE_HANDLER, ctypes.c_void_p]),
    "zev_barcode_check": (_i32, [_text, _i32]),
    # The printer handles, which the package's Printer uses.
    "zev_open": (_i32, [_text, _u32, ctypes.POINTER(_handle)]),
    "zev_close": (_i32, [_handle]),
    "zev_error_message": (_text, [_handle]),
    "zev_device_path": (_text, [_handle]),
    "zev_port_device": (_i32, [_text, ctypes.c_char_p, _u32]),
    "zev_version": (_text, []),
    "zev_print_text": (_i32, [_handle, _text, _i32, _i32, _i32]),
    "zev_set_code_table": (_i32, [_handle, _i32]),
    "zev_get_code_table": (_i32, [_handle, _i32_p]),
    "zev_set_international_set": (_i32, [_handle, _i32]),
    "zev_get_international_set": (_i32, [_handle, _i32_p]),
    "zev_line_feed": (_i32, [_handle, _i32]),
    "zev_next_position": (_i32, [_handle]),
    "zev_print_bitmap": (_i32, [_handle, _text, _i32, _i32, _i32]),
    "zev_print_barcode": (_i32, [_handle, _text, _i32, _i32, _i32, _i32, _i32]),
    "zev_print_image": (_i32, [_handle, _text, _i32, _i32, _i32]),
    "zev_image_check": (_i32, [_text]),
    "zev_status": (_i32, [_handle, _i32_p, _i32_p]),
    "zev_get_state": (_i32, [_handle, _i32_p, _i32_p]),
    "zev_raw": (_i32, [_handle, ctypes.c_char_p, _u32, _bytes_p, _u32_p]),
    "zev_card_arm": (_i32, [_handle]),
    "zev_card_cancel": (_i32, [_handle]),
    "zev_card_read_tracks": (_i32, [_handle, _bytes_p, _bytes_p, _bytes_p]),
    "zev_card_read_track": (_i32, [_handle, _i32, _bytes_p, _u32]),
    "zev_card_read_full_track": (_i32, [_handle, _bytes_p, _u32]),
    "zev_card_track_text": (_i32, [_handle, _i32, ctypes.c_char_p, _u32]),
    "zev_card_set_handler": (_i32, [_handle, CARD_HANDLER, ctypes.c_void_p]),
    "zev_card_set_window_message": (_i32, [_handle, _u32]),
    "zev_card_get_window_message": (_i32, [_handle, _u32_p]),
    "zev_set_progress_handler": (_i32, [_handle, _PROGRESS_HANDLER, ctypes.c_void_p]),
    # The ditherer of zev_print_image, a row at a time.
    "zev_ditherer_create": (_i32, [_i32, _i32, ctypes.POINTER(ctypes.c_void_p)]),
    "zev_ditherer_row": (_i32, [ctypes.c_void_p, _bytes_p, _bytes_p]),
    "zev_ditherer_free": (None, [ctypes.c_void_p]),
}


def library_names() -> List[str]:
    """Where the library is looked for, in order: ``ZEV_LIBRARY`` alone when it is set (a
    path that does not load is an error, not a reason to take another library), else the
    installed library by its SONAME, ``ZEV.dll`` on Windows."""
    path = os.environ.get("ZEV_LIBRARY")
    if path:
        return [path]
    if sys.platform == "win32":
        return ["ZEV.dll"]
    if sys.platform == "darwin":
        return ["libzev.1.dylib"]
    return ["libzev.so.1"]


def library() -> ctypes.CDLL:
    """The loaded libzev with the prototypes of its exports; loads it on the first call."""
    global _loaded
    with _load_lock:
        if _loaded is None:
            _loaded = _load()
        return _loaded


def _load() -> ctypes.CDLL:
    failures = []
    for name in library_names():
        try:
            lib = ctypes.CDLL(name)
        except OSError as e:
            failures.append(f"{name}: {e}")
            continue
        missing = [f for f in _PROTOTYPES if not hasattr(lib, f)]
        if missing:
            failures.append(f"{name}: not libzev (lacks {', '.join(missing)})")
            continue
        for function, (result, arguments) in _PROTOTYPES.items():
            f = getattr(lib, function)
            f.restype = result
            f.argtypes = arguments
        return lib
    raise LibraryNotFoundError(
        "libzev could not be loaded (set ZEV_LIBRARY to the library's path): "
        + "; ".join(failures))
