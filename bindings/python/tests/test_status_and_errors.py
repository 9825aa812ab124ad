# SPDX-License-Identifier: MIT
"""The printer's status, and failures raised as exceptions with their result codes and the
library's messages."""

from __future__ import annotations

import os
import subprocess
import sys

import pytest

import zev
from conftest import PORT, TIMEOUT_MS, VirtualPrinter, child_environment, serving


@pytest.mark.parametrize("condition, cover_open, paper_end, error, words, advice", [
    ("cover open", True, False, False, "cover open", "close the cover"),
    ("paper end", False, True, False, "paper end", "load paper"),
    ("error on", False, False, True, "error", "switch the printer off and on"),
])
def test_status_with_a_condition(printer, virtual_printer, condition, cover_open, paper_end,
                                 error, words, advice):
    virtual_printer.control(condition)
    status = printer.status()
    assert not status.ready
    assert (status.cover_open, status.paper_end, status.error) == (cover_open, paper_end, error)
    assert str(status) == f"{words}, battery 5"

    # Printing is refused, with the reason, and nothing is sent ...
    sent = virtual_printer.received()
    with pytest.raises(zev.NotReadyError) as refused:
        printer.text("refused\n")
    assert (refused.value.code, refused.value.state) == (32, status.state)
    assert refused.value.message == (
        f"printing text on COM7: ({virtual_printer.link}) was refused: the printer is not "
        f"ready ({words}); try: {advice}, then check the printer's status")
    assert str(refused.value) == f"zev_print_text: 32: {refused.value.message}"
    assert virtual_printer.received() == sent

    # ... until a check finds the printer ready again.
    virtual_printer.reset()
    assert printer.status().ready
    printer.text("printed\n")


def test_battery(printer, virtual_printer):
    virtual_printer.control("battery 3")
    assert printer.battery == 3


def no_status_reply(p: zev.Printer, vp: VirtualPrinter) -> None:
    vp.control("silent on status")
    p.status()


def assert_raised(raised, code, function, says):
    """The exception carries the code, its name and meaning, the C function that returned
    it, and the library's message, which says what failed, on which port, and what to try."""
    assert isinstance(raised.value, zev.ZevError)
    assert (raised.value.code, raised.value.function) == (code, function)
    assert (raised.value.name, raised.value.meaning) == (zev.result_name(code),
                                                        zev.meaning(code))
    assert says in raised.value.message and "; try: " in raised.value.message
    assert str(raised.value) == f"{function}: {code}: {raised.value.message}"


@pytest.mark.parametrize("fails, error, code, function, says", [
    (lambda p, vp: no_status_reply(p, vp), zev.NoReplyError, 301, "zev_status",
     "checking the status on COM7: ({link}) failed: the printer's reply was missing"),
    (lambda p, vp: (p.arm_card_reader(), p.raw(b"\x10\x04\x02", reply=1)),
     zev.CardReaderError, 8, "zev_raw", "sending raw bytes on COM7: ({link}) failed: the "
     "card reader is armed"),
    (lambda p, vp: (p.arm_card_reader(), p.feed(1)), zev.NotReadyError, 32, "zev_line_feed",
     "feeding paper on COM7: ({link}) was refused: the printer is not ready (card reader "
     "armed)"),
])
def test_failures_raise_with_their_codes_and_messages(printer, virtual_printer, fails, error,
                                                      code, function, says):
    with pytest.raises(error) as raised:
        fails(printer, virtual_printer)
    assert_raised(raised, code, function, says.format(link=virtual_printer.link))


# What a user meets first when the port is wrong: three messages, each naming the path.
OPEN_FAILURES = [
    ("missing", "there is no such device (No such file or directory)"),
    ("a file", "it is a regular file, not a serial device"),
    ("no permission", "no permission to read and write it (Permission denied); try: ask for "
                      "read and write access to {path}"),
]


def open_failure(path: str) -> zev.ZevError:
    with pytest.raises(zev.NoPrinterError) as raised:
        zev.Printer(f"{path}:", timeout_ms=TIMEOUT_MS)
    assert (raised.value.code, raised.value.function) == (101, "zev_open")
    return raised.value


def open_failure_without_permission(device: str) -> str:
    """The message of an open of a device the user may not read and write, from a child
    process of a user without rights (root has them all: its child runs as nobody)."""
    program = ("import sys, zev\n"
               "try:\n    zev.Printer(sys.argv[1] + ':')\n"
               "except zev.NoPrinterError as e:\n    print(e.message)\n")
    os.chmod(device, 0)
    user = {"user": 65534, "group": 65534, "extra_groups": []} if os.geteuid() == 0 else {}
    run = subprocess.run([sys.executable, "-c", program, device], capture_output=True,
                         text=True, timeout=60, cwd="/", env=child_environment(), **user)
    assert run.returncode == 0, run.stderr
    return run.stdout.strip()


def test_open_failures_say_what_is_wrong_with_the_path(tmp_path):
    regular = tmp_path / "receipt.txt"
    regular.write_text("ok")
    leader, follower = os.openpty()
    device = os.ttyname(follower)
    try:
        messages = {
            "missing": open_failure(str(tmp_path / "missing")).message,
            "a file": open_failure(str(regular)).message,
            "no permission": open_failure_without_permission(device),
        }
    finally:
        os.close(follower)
        os.close(leader)
    paths = {"missing": tmp_path / "missing", "a file": regular, "no permission": device}
    for case, says in OPEN_FAILURES:
        path = paths[case]
        assert messages[case].startswith(f"cannot open the printer on {path}:"), case
        assert says.format(path=path) in messages[case], (case, messages[case])
    assert len(set(messages.values())) == 3


def test_write_failure(tmp_path):
    # The hang-up cannot be undone: this printer is the test's own.
    with serving(tmp_path) as vp:
        with zev.Printer(PORT, timeout_ms=TIMEOUT_MS) as p:
            vp.control("hangup")
            with pytest.raises(zev.WriteError) as raised:
                p.text("lost\n")
    assert (raised.value.code, raised.value.function) == (300, "zev_print_text")
    assert f"printing text on COM7: ({vp.link}) failed: sending to the printer failed" in \
        raised.value.message
