# SPDX-License-Identifier: MIT
"""Fixtures: virtual printers on pseudo-terminals, and printers opened on them.

The virtual printer program is ``ZEV_VIRTUAL_PRINTER``, else ``build/sim/zev-virtual-printer``
of the source tree these tests sit in; libzev is found as the package finds it
(``ZEV_LIBRARY``, then the installed library).
"""

from __future__ import annotations

import contextlib
import ctypes
import os
import socket
import subprocess
import time
from pathlib import Path
from typing import Callable, Dict, Iterator, List

import pytest

import zev
from zev.printer import _open_handles

SOURCE_TREE = Path(__file__).resolve().parents[3]
PORT_NAME = "COM7"
PORT = PORT_NAME + ":"
TIMEOUT_MS = 500  # a missing reply then costs a third of a second; a late one is still waited for

SYNC_QUERY = b"\x10\x04\x02"  # DLE EOT 2: answered once everything before it is handled

# Public test data (cards.md): the Visa test number.
TRACK1 = "%B4111111111111111^TEST/CARD^2812101000000000000000000?"
TRACK2 = ";4111111111111111=28121010000000000000?"


def _program() -> Path:
    given = os.environ.get("ZEV_VIRTUAL_PRINTER")
    if given:
        if not os.access(given, os.X_OK):
            pytest.fail(f"ZEV_VIRTUAL_PRINTER={given} is not a program")
        return Path(given)
    built = SOURCE_TREE / "build" / "sim" / "zev-virtual-printer"
    if not os.access(built, os.X_OK):
        pytest.skip(f"no virtual printer: build it ({built}) or set ZEV_VIRTUAL_PRINTER")
    return built


def wait_until(condition: Callable[[], bool], what: str, limit: float = 10.0) -> None:
    deadline = time.monotonic() + limit
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"gave up waiting for {what}")
        time.sleep(0.01)


def child_environment(**variables: str) -> Dict[str, str]:
    """The environment for a Python program of a test's own: this package and library,
    wherever they are, from any folder; and the variables given."""
    env = {**os.environ, "PYTHONPATH": os.path.dirname(os.path.dirname(zev.__file__)),
           **variables}
    if "ZEV_LIBRARY" in env:
        env["ZEV_LIBRARY"] = os.path.abspath(env["ZEV_LIBRARY"])
    return env


def port_held(port: str) -> bool:
    """Whether a printer of this process holds the port: the library refuses to open it again
    (102). A port that is free is opened and closed again to find out."""
    lib = zev.library()
    handle = ctypes.c_void_p()
    result = lib.zev_open(port.encode(), TIMEOUT_MS, ctypes.byref(handle))
    if result == 0:
        lib.zev_close(handle)
    assert result in (0, 102), lib.zev_error_message(None).decode()
    return result == 102


def state_of(printer: zev.Printer) -> int:
    """The state the library holds for an open printer (``zev_get_state``), without asking
    the printer."""
    assert printer._handle is not None and not printer._handle.closed
    state = ctypes.c_int32()
    assert zev.library().zev_get_state(printer._handle.pointer, ctypes.byref(state), None) == 0
    return state.value


class VirtualPrinter:
    """zev-virtual-printer on a pseudo-terminal linked at ``link``, driven through its
    control socket; the library reaches it as ``NAME:`` (``ZEV_PORT_NAME``), ``COM7:``
    unless another name is given."""

    def __init__(self, directory: Path, name: str = PORT_NAME) -> None:
        self.directory = directory
        self.name = name
        self.port = name + ":"
        self.link = directory / name
        self.control_path = directory / (name + ".ctl")
        self.log_path = directory / "printer.log"
        self._stderr = open(directory / "printer.err", "wb")
        self.process = subprocess.Popen(
            [str(_program()), "--link", str(self.link), "--control", str(self.control_path),
             "--log", str(self.log_path), "--png", str(directory / "paper.png")],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self._stderr)
        wait_until(lambda: self.control_path.exists() or self.process.poll() is not None,
                    "the virtual printer's control socket")
        if self.process.poll() is not None:
            raise AssertionError("the virtual printer did not start: "
                                 + (directory / "printer.err").read_text())

    def control(self, line: str) -> str:
        """Runs one control command and returns its answer; an "error:" answer fails."""
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(10)
            s.connect(str(self.control_path))
            s.sendall(line.encode() + b"\n")
            answer = b""
            while not answer.endswith(b"\n"):
                chunk = s.recv(4096)
                if not chunk:
                    break
                answer += chunk
        text = answer.decode().strip()
        assert text.startswith("ok"), f"{line!r}: {text}"
        return text

    def received(self) -> int:
        """How many bytes the printer has received so far."""
        return int(self.control("received").split()[1])

    def log_lines(self) -> List[str]:
        return self.log_path.read_text(encoding="utf-8").splitlines()

    def log_since(self, count: int) -> List[str]:
        return self.log_lines()[count:]

    def wait_armed(self) -> None:
        wait_until(lambda: self.control("armed") == "ok armed", "the card reader to be armed")

    def swipe(self, *tracks: str) -> None:
        """Swipes a card with the given tracks (1, 2, 3 in order) once the reader is armed."""
        self.wait_armed()
        words = " ".join(f"--track{n} '{t}'" for n, t in enumerate(tracks, 1) if t)
        self.control(f"swipe {words}")

    def reset(self) -> None:
        """Back to a ready printer with the default profile, for the next test."""
        for line in ("cover closed", "paper ok", "error off", "battery 5", "silent off",
                     "version v1", "msr-type 0", "msr-option 0"):
            self.control(line)

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._stderr.close()


@contextlib.contextmanager
def serving(directory: Path, name: str = PORT_NAME) -> Iterator[VirtualPrinter]:
    """A virtual printer in directory that the library reaches as ``NAME:``, while it
    lasts."""
    vp = VirtualPrinter(directory, name)
    variable = "ZEV_PORT_" + name
    previous = os.environ.get(variable)
    os.environ[variable] = str(vp.link)
    try:
        yield vp
    finally:
        if previous is None:
            del os.environ[variable]
        else:
            os.environ[variable] = previous
        vp.stop()


@pytest.fixture(scope="module")
def virtual_printer(tmp_path_factory: pytest.TempPathFactory) -> Iterator[VirtualPrinter]:
    """One virtual printer for a test module (``COM7:``), reset after each test."""
    with serving(tmp_path_factory.mktemp("printer")) as vp:
        yield vp


@pytest.fixture(scope="module")
def second_virtual_printer(tmp_path_factory: pytest.TempPathFactory
                           ) -> Iterator[VirtualPrinter]:
    """Another virtual printer for a test module, as ``COM8:``."""
    with serving(tmp_path_factory.mktemp("printer"), "COM8") as vp:
        yield vp


@pytest.fixture
def printer(virtual_printer: VirtualPrinter) -> Iterator[zev.Printer]:
    """A printer opened on the virtual printer for one test."""
    with zev.Printer(PORT, timeout_ms=TIMEOUT_MS) as p:
        yield p


@pytest.fixture(scope="module")
def shared_printer(virtual_printer: VirtualPrinter) -> Iterator[zev.Printer]:
    """One printer open for a whole module, for tests that leave it as they found it."""
    with zev.Printer(PORT, timeout_ms=TIMEOUT_MS) as p:
        yield p


@pytest.fixture(autouse=True)
def _isolated(request: pytest.FixtureRequest) -> Iterator[None]:
    """After each test: no printer left open (but the one a module shares), and the virtual
    printer back in its ready state."""
    yield
    shared = set()
    if "shared_printer" in request.fixturenames:
        shared.add(request.getfixturevalue("shared_printer")._handle)
    left = {handle.port for handle in _open_handles - shared if not handle.closed}
    assert not left, f"the test left printers open on {', '.join(sorted(left))}"
    for name in ("virtual_printer", "second_virtual_printer"):
        if name in request.fixturenames:
            request.getfixturevalue(name).reset()
