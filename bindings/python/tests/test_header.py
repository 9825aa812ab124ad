# SPDX-License-Identifier: MIT
"""The package's numbers and prototypes are those of include/zev.h: read from the header
here, so that a result, a symbology or a function added or changed there fails until the
package follows."""

from __future__ import annotations

import ctypes
import re
from typing import Dict, List, Tuple

import pytest

import zev
from conftest import SOURCE_TREE
from zev import _header
from zev._library import _PROTOTYPES

HEADER = SOURCE_TREE / "include" / "zev.h"

# "#define ZEV_NAME 32   /* comment */": a name, a number (hex, negative in parentheses),
# and the comment on its line, if any.
_DEFINE = re.compile(r"^#define (ZEV_\w+) +(\(-\d+\)|-?\d+|0x[0-9A-Fa-f]+)"
                     r"(?: */\* *(.*?) *\*/)?\s*$")
# "ZEV_API int32_t ZEV_CALL zev_open(const char* port, ...);", over several lines.
_FUNCTION = re.compile(r"ZEV_API +([\w *]+?) *ZEV_CALL +(\w+)\(([^)]*)\);")


def header_text() -> str:
    if not HEADER.exists():
        pytest.skip("not in the zev source tree")
    return HEADER.read_text(encoding="utf-8")


def defines() -> Dict[str, Tuple[int, str]]:
    """Every numeric #define of zev.h: name -> (value, comment)."""
    found = {}
    for line in header_text().splitlines():
        m = _DEFINE.match(line)
        if m:
            found[m.group(1)] = (int(m.group(2).strip("()"), 0), m.group(3) or "")
    return found


def functions() -> Dict[str, Tuple[str, List[str]]]:
    """Every function zev.h declares: name -> (result type, argument declarations)."""
    text = re.sub(r"/\*.*?\*/", " ", header_text(), flags=re.S)
    found = {}
    for m in _FUNCTION.finditer(text):
        arguments = [a.strip() for a in m.group(3).split(",")]
        found[m.group(2)] = (m.group(1).strip(), [] if arguments == ["void"] else arguments)
    return found


def test_the_result_table_is_the_headers():
    results = {value: (name, comment) for name, (value, comment) in defines().items()
               if name == "ZEV_OK" or name.startswith("ZEV_ERR_")}
    assert _header.RESULTS == results
    assert {code: zev.meaning(code) for code in results} == {
        code: comment for code, (_, comment) in results.items()}


def test_every_number_the_package_uses_is_the_headers():
    header = {name: value for name, (value, _) in defines().items()}
    used = {name: value for name, value in vars(_header).items() if name.startswith("ZEV_")}
    assert {"ZEV_STATE_MSR_ARMED", "ZEV_CODE128", "ZEV_ALIGN_CENTER", "ZEV_TRACK_SIZE"} <= \
        used.keys()
    assert {name: header.get(name) for name in used} == used


# "#define ZEV_TEXT_SIZE(width, height) ((((width)-1) << 4) | ((height)-1))"
_MACRO = re.compile(r"^#define (ZEV_\w+)\(([\w, ]+)\) +(.+?)\s*$")


def macro(name: str):
    """A function-like macro of zev.h as a Python function: its arithmetic (parentheses, +,
    -, <<, |) reads the same in both languages."""
    for line in header_text().splitlines():
        m = _MACRO.match(line)
        if m and m.group(1) == name:
            return eval(f"lambda {m.group(2)}: {m.group(3)}")  # the header's own text
    raise AssertionError(f"zev.h defines no macro {name}")


@pytest.mark.parametrize("name, ours, cases", [
    ("ZEV_TEXT_SIZE", _header.text_size, [(1, 1), (2, 1), (1, 2), (2, 2), (8, 8), (3, 5)]),
    ("ZEV_DITHER_LEVEL", _header.dither_level,
     [(method, level) for method in (0, 1, 2) for level in (0, 50, 60, 100)]),
])
def test_the_header_macros_the_package_computes(name, ours, cases):
    theirs = macro(name)
    assert [ours(*c) for c in cases] == [theirs(*c) for c in cases]


_POINTERS = (ctypes.c_char_p, ctypes.c_void_p)


def kind(c_type: str) -> str:
    """What ctypes must know of a C type: "void", "pointer" or the integer's name."""
    if c_type == "void":
        return "void"
    if "*" in c_type or "(" in c_type or c_type.endswith(("Handler", "handler")):
        return "pointer"  # data, text, handles and function pointers
    return c_type.replace("const ", "").strip()


def ctypes_kind(t: object) -> str:
    if t is None:
        return "void"
    if t in _POINTERS or isinstance(t, type) and issubclass(
            t, (ctypes._Pointer, ctypes._CFuncPtr)):  # type: ignore[attr-defined]
        return "pointer"
    return {ctypes.c_int32: "int32_t", ctypes.c_uint32: "uint32_t"}.get(t, repr(t))


def test_every_function_of_the_header_has_its_prototype():
    declared = functions()
    assert {"PrinterOpen", "zev_open", "zev_card_set_handler"} <= declared.keys()
    assert sorted(_PROTOTYPES) == sorted(declared)
    for name, (result, arguments) in declared.items():
        # A parameter named as a type alone ("const zev_printer* printer") keeps its type.
        c_types = [re.sub(r"\s*\b\w+$", "", a) if re.search(r"[\w*]\s+\w+$", a) else a
                   for a in arguments]
        got_result, got_arguments = _PROTOTYPES[name]
        assert (ctypes_kind(got_result), [ctypes_kind(a) for a in got_arguments]) == (
            kind(result), [kind(t) for t in c_types]), name
