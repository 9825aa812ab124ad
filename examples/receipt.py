#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The demo receipt, printed from Python with the zev package: logo, shop, items, total,
barcode, QR code, then a card read, the masked card number and thanks in four languages.

Usage: receipt.py [--port COM1:] [--logo FILE] [--wait SECONDS] [--sim-control SOCKET]
  --wait: how long to wait for a card (default 30; 0 skips the card)
  --sim-control: the virtual printer's control socket; it is asked to swipe a test card
On Linux, ZEV_PORT_COM1=/dev/ttyUSB0 says which device COM1: is.
"""

from __future__ import annotations

import argparse
import socket
import sys
import threading
import time
from pathlib import Path

import zev

LOGO = Path(__file__).resolve().parent.parent / "assets" / "logo.bmp"
ITEMS = [("Espresso", "2.40"), ("Croissant", "1.80"), ("Orange juice 0.3 l", "3.20"),
         ("Receipt paper, 5 rolls", "12.50")]
# Public test data, issued to no one: the Visa test number.
TEST_CARD = ("%B4111111111111111^TEST/CARD^2812101000000000000000000?",
             ";4111111111111111=28121010000000000000?")


def item_line(name: str, price: str, width: int = 32) -> str:
    """The name on the left, the price on the right of a line of `width` columns."""
    return f"{name} {price}" if len(name) + 1 + len(price) >= width else (
        name + " " * (width - len(name) - len(price)) + price)


def swipe_test_card(control: str) -> None:
    """Has the virtual printer swipe the test card, once its reader is armed (a swipe is
    refused before that); gives up after two seconds."""
    line = f"swipe --track1 '{TEST_CARD[0]}' --track2 '{TEST_CARD[1]}'\n".encode()
    deadline = time.monotonic() + 2
    answer = b"no answer"
    while time.monotonic() < deadline:
        try:
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                s.settimeout(2)
                s.connect(control)
                s.sendall(line)
                answer = s.recv(200).strip()
        except OSError as e:
            answer = str(e).encode()
        if answer.startswith(b"ok"):
            return
        time.sleep(0.1)
    print(f"receipt: the virtual printer at {control} did not swipe: {answer.decode()}",
          file=sys.stderr)


def print_receipt(p: zev.Printer, logo: Path) -> None:
    p.image(logo, align="center", dither="threshold")
    p.text("ZEV MOBILE SHOP\n", align="center", bold=True, size=(2, 2))
    p.text("12 Harbour Road, Testville\n\n", align="center")
    p.text("".join(item_line(name, price) + "\n" for name, price in ITEMS) + "-" * 32 + "\n")
    p.text(item_line("TOTAL", "19.90") + "\n\n", bold=True, size=(1, 2))
    p.barcode("RCPT-2026-0001", kind="code128", height=60, module=2, align="center")
    p.feed(1)
    p.qr("https://example.com/r/0001", module=5, align="center")


def main() -> int:
    parser = argparse.ArgumentParser(description="Prints the demo receipt.")
    parser.add_argument("--port", default="COM1:")
    parser.add_argument("--logo", type=Path, default=LOGO)
    parser.add_argument("--wait", type=float, default=30)
    parser.add_argument("--sim-control")
    args = parser.parse_args()
    try:
        with zev.Printer(args.port, timeout_ms=1000) as p:
            status = p.status()
            if not status.ready:
                print(f"receipt: the printer is not ready: {status}", file=sys.stderr)
                return 1
            print_receipt(p, args.logo)
            card_line = "Card: not read"
            if args.wait > 0:
                p.text("\nPlease swipe your card\n", align="center")
                if args.sim_control:
                    threading.Thread(target=swipe_test_card, args=(args.sim_control,),
                                     daemon=True).start()
                try:
                    card = p.read_card(timeout=args.wait)
                    if card.masked_number:
                        card_line = f"Card: {card.masked_number}"
                        print(f"card number: {card.masked_number}")
                except zev.NoCardError:
                    print(f"receipt: no card within {args.wait:g} s", file=sys.stderr)
            p.text(card_line + "\n", align="center")
            p.text("Thank you!\n", align="center", bold=True)
            # Any language: the library picks the code tables.
            p.text("Dziękuję · Ευχαριστώ · Спасибо\n", align="center")
            p.feed(4)
    except zev.ZevError as e:
        print(f"receipt: {e}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("receipt: interrupted", file=sys.stderr)
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main())
