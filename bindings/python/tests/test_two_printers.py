# SPDX-License-Identifier: MIT
"""Two printers at once, from two threads: each prints its own jobs and reads its own cards,
told of them by a callback of its own, and neither waits for the other."""

from __future__ import annotations

import queue
import threading
import time

import zev
from conftest import TIMEOUT_MS, wait_until

JOBS = 12
# Public test data (cards.md): a Visa and a Mastercard test number, one a printer.
CARDS = {"A": ";4111111111111111=28121010000000000000?",
         "B": ";5555555555554444=29051010000000000000?"}


def job_lines(name: str, job: int) -> list:
    """What one job leaves in the printer's log, in order."""
    text = f"{name} job {job:02}"
    return [f'text "{text}" ({len(text)} bytes)', "LF", f'GS k CODE128 n=6 "{{A{name}-{job:02}"']


def test_two_printers_print_and_read_cards_at_once_from_two_threads(virtual_printer,
                                                                    second_virtual_printer):
    lines = {"A": virtual_printer, "B": second_virtual_printer}
    started = threading.Barrier(2, timeout=30)
    outcome: dict = {}

    def work(name: str) -> None:
        messages: queue.Queue = queue.Queue()
        try:
            with zev.Printer(lines[name].port, timeout_ms=TIMEOUT_MS) as p:
                p.on_card(lambda message: messages.put((message, threading.get_ident())))
                started.wait()
                for job in range(JOBS):
                    p.text(f"{name} job {job:02}\n")
                    p.barcode(f"{name}-{job:02}", kind="code128", height=40, module=2,
                              text="none")
                card = p.read_card(timeout=20)  # both wait at once: swiped below
                outcome[name] = (card.number, messages.get(timeout=10))
        except BaseException as e:  # shown by the test's thread
            outcome[name] = e

    workers = {name: threading.Thread(target=work, args=(name,)) for name in lines}
    for worker in workers.values():
        worker.start()
    for name, vp in lines.items():
        vp.wait_armed()
    for name, vp in lines.items():
        vp.swipe("", CARDS[name])
    for worker in workers.values():
        worker.join(60)
        assert not worker.is_alive()

    numbers = {"A": "4111111111111111", "B": "5555555555554444"}
    for name, vp in lines.items():
        assert not isinstance(outcome[name], BaseException), outcome[name]
        number, (message, thread) = outcome[name]
        assert (number, message.tracks) == (numbers[name], (2,))
        assert thread not in (worker.ident for worker in workers.values())
        # Each printer's log holds its own jobs, whole and in order, and none of the other's.
        log = vp.log_lines()
        other = "B" if name == "A" else "A"
        assert not any(f"{other} job" in line or f"{other}-" in line for line in log)
        expected = [line for job in range(JOBS) for line in job_lines(name, job)]
        ours = [line for line in log if line in expected]
        assert ours == expected
    # Each callback ran on its own printer's card reader thread.
    assert outcome["A"][1][1] != outcome["B"][1][1]


def test_a_printer_waiting_for_a_card_holds_up_no_other(virtual_printer,
                                                       second_virtual_printer):
    with zev.Printer(virtual_printer.port, timeout_ms=TIMEOUT_MS) as waiting, \
            zev.Printer(second_virtual_printer.port, timeout_ms=TIMEOUT_MS) as printing:
        reader = threading.Thread(target=lambda: waiting.read_card(timeout=20))
        reader.start()
        virtual_printer.wait_armed()
        # Each fetch of the waiting printer holds it for up to half a second: jobs on the
        # other printer do not wait for them.
        began = time.monotonic()
        for job in range(JOBS):
            printing.text(f"job {job}\n")
        took = time.monotonic() - began
        virtual_printer.swipe("", CARDS["A"])
        reader.join(30)
        assert not reader.is_alive()
    wait_until(lambda: f'text "job {JOBS - 1}" ({len(str(JOBS - 1)) + 4} bytes)'
               in second_virtual_printer.log_lines(), "the last job in the log")
    assert took < JOBS * 0.25, f"{JOBS} texts took {took:.1f} s beside a card wait"
