# SPDX-License-Identifier: MIT
"""Fixtures: the virtual printer on a pseudo-terminal, and printers opened on it.

The virtual printer program is ``ZEV_VIRTUAL_PRINTER``, else ``build/sim/zev-virtual-printer``
of the source tree these tests sit in; libzev is found as the package finds it
(``ZEV_LIBRARY``, then the installed library).
"""

from __future__ import annotations

import os
import socket
import subprocess
import time
from pathlib import Path
from typing import Callable, Iterator, List

import pytest

import zev

SOURCE_TREE = Path(__file__).resolve().parents[3]
PORT_NAME = "COM7"
PORT = PORT_NAME + ":"
TIMEOUT_MS = 500  # a missing reply then costs a third of a second; a late one is still waited for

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


class VirtualPrinter:
    """zev-virtual-printer on a pseudo-terminal linked at ``link``, driven through its
    control socket; the library reaches it as ``COM7:`` (``ZEV_PORT_COM7``)."""

    def __init__(self, directory: Path) -> None:
        self.directory = directory
        self.link = directory / PORT_NAME
        self.control_path = directory / (PORT_NAME + ".ctl")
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


@pytest.fixture(scope="module")
def virtual_printer(tmp_path_factory: pytest.TempPathFactory) -> Iterator[VirtualPrinter]:
    """One virtual printer for a test module, reset after each test."""
    vp = VirtualPrinter(tmp_path_factory.mktemp("printer"))
    previous = os.environ.get("ZEV_PORT_" + PORT_NAME)
    os.environ["ZEV_PORT_" + PORT_NAME] = str(vp.link)
    yield vp
    if previous is None:
        del os.environ["ZEV_PORT_" + PORT_NAME]
    else:
        os.environ["ZEV_PORT_" + PORT_NAME] = previous
    vp.stop()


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
    """After each test: no printer left open (unless the module shares one), and the
    virtual printer back in its ready state."""
    yield
    if "virtual_printer" in request.fixturenames:
        if "shared_printer" not in request.fixturenames:
            assert zev.library().GetStat() == 64, "the test left a printer open"
        request.getfixturevalue("virtual_printer").reset()
