# SPDX-License-Identifier: MIT
"""Reading swiped cards from the virtual printer: blocking, by callback, and their ends."""

from __future__ import annotations

import gc
import os
import queue
import signal
import threading
import time

import pytest

import zev
from conftest import PORT, TIMEOUT_MS, TRACK1, TRACK2, wait_until


def in_background(action):
    """Runs action on a thread of its own (the swipe while the test waits for the card)."""
    thread = threading.Thread(target=action, daemon=True)
    thread.start()
    return thread


def assert_disarmed(printer, virtual_printer, on_the_printer=True):
    """The reader is disarmed on both sides, and printing works again. (A reader type that
    arms without a command stays armed on the printer: it has no disarming either.)"""
    if on_the_printer:
        assert virtual_printer.control("armed") == "ok not armed"
    printer.text("printing again\n")


@pytest.mark.parametrize("tracks", [
    (TRACK1, TRACK2),
    (TRACK1[1:-1], TRACK2[1:-1]),  # a reader that strips the sentinels
])
def test_read_card_blocks_until_a_swipe(printer, virtual_printer, tracks):
    swiper = in_background(lambda: virtual_printer.swipe(*tracks))
    card = printer.read_card(timeout=10)
    swiper.join()
    assert (card.kind, card.track1, card.track2, card.track3) == ("tracks", *tracks, "")
    assert (card.number, card.masked_number) == ("4111111111111111", "411111******1111")
    assert (card.name, card.expiry) == ("TEST/CARD", "2812")
    assert_disarmed(printer, virtual_printer)


def test_read_card_by_callback(printer, virtual_printer):
    messages = queue.Queue()
    refused = []

    def on_card(message):
        try:
            printer.text("from the callback\n")
        except RuntimeError as e:
            refused.append(e)
        messages.put((message, threading.get_ident()))

    printer.on_card(on_card)
    gc.collect()  # the package keeps the C callback alive, not the caller
    printer.arm_card_reader()
    assert printer.status().armed  # nothing is asked of the printer while it is armed
    virtual_printer.swipe("", TRACK2)
    message, thread = messages.get(timeout=10)
    assert message == zev.CardMessage(0b010) and message.tracks == (2,)
    assert thread != threading.get_ident()  # the card reader's worker thread
    # The card waits for the application's thread.
    card = printer.read_card(timeout=0)
    assert (card.track2, card.masked_number) == (TRACK2, "411111******1111")
    assert_disarmed(printer, virtual_printer)

    # While the application's thread waits in read_card, the callback is refused at once.
    in_background(lambda: virtual_printer.swipe(TRACK1, TRACK2))
    assert printer.read_card(timeout=10).tracks == (1, 2)
    assert messages.get(timeout=10)[0].tracks == (1, 2)
    assert [type(e) for e in refused] == [RuntimeError, RuntimeError]

    printer.on_card(None)
    in_background(lambda: virtual_printer.swipe(TRACK1, TRACK2))
    assert printer.read_card(timeout=10).tracks == (1, 2)
    assert messages.empty()


def test_callback_refused_while_the_printer_closes(virtual_printer):
    # The closing thread holds the printer's lock while it waits for the card reader's thread,
    # which runs the callback: a printer call there must fail, not wait for it.
    printer = zev.Printer(PORT, timeout_ms=TIMEOUT_MS)
    called, closing, outcome = threading.Event(), threading.Event(), []

    def lock_is_held():
        if printer._lock.acquire(blocking=False):
            printer._lock.release()
            return False
        return True

    def on_card(message):
        called.set()
        closing.wait(10)
        wait_until(lock_is_held, "the close to take the call lock")
        try:
            printer.text("from the callback\n")
        except RuntimeError as e:
            outcome.append(e)

    printer.on_card(on_card)
    printer.arm_card_reader()
    virtual_printer.swipe("", TRACK2)
    assert called.wait(10)
    closer = in_background(printer.close)
    closing.set()
    closer.join(15)
    assert not closer.is_alive(), "the close waits for the callback, which waits for it"
    assert printer.closed and [type(e) for e in outcome] == [RuntimeError]


def test_no_card_in_time(printer, virtual_printer):
    started = time.monotonic()
    with pytest.raises(zev.NoCardError) as raised:
        printer.read_card(timeout=0.2)
    assert isinstance(raised.value, TimeoutError) and raised.value.code == 603
    assert "no card within 0.2 s" in str(raised.value)
    assert time.monotonic() - started < 5
    assert_disarmed(printer, virtual_printer)


def test_ctrl_c_cancels_and_disarms(printer, virtual_printer):
    def interrupt():
        virtual_printer.wait_armed()
        os.kill(os.getpid(), signal.SIGINT)

    # Ctrl-C raises KeyboardInterrupt also when the tests were started with SIGINT ignored
    # (in the background, under nohup), as it does for a user at a terminal.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        interrupter = in_background(interrupt)
        with pytest.raises(KeyboardInterrupt):
            printer.read_card(timeout=30)
        interrupter.join()
    finally:
        signal.signal(signal.SIGINT, previous)
    assert_disarmed(printer, virtual_printer)


@pytest.mark.parametrize("profile, swipe, kind, masked", [
    # A reader that enciphers: the 286-byte record, as it came.
    (["msr-type P"], "swipe-enc --header 10200205 --payload-len 280", "enciphered", None),
    # A reader that sends whole raw track blocks (option 2, asked of newer firmware).
    (["version v3", "msr-option 2"], f"swipe-full '{TRACK1}{TRACK2}'", "full_track",
     "411111******1111"),
])
def test_other_readers(virtual_printer, profile, swipe, kind, masked):
    for line in profile:
        virtual_printer.control(line)
    with zev.Printer(PORT, timeout_ms=TIMEOUT_MS) as printer:
        def swiper():
            virtual_printer.wait_armed()
            virtual_printer.control(swipe)
        in_background(swiper)
        card = printer.read_card(timeout=10)
        assert (card.kind, card.masked_number) == (kind, masked)
        if kind == "enciphered":
            assert len(card.record) == 286 and card.record[:5] == bytes.fromhex("0110200205")
        else:
            assert card.full_track == TRACK1 + TRACK2 + "\n"
        assert_disarmed(printer, virtual_printer, on_the_printer=kind != "enciphered")
