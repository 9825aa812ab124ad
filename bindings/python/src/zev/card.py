# SPDX-License-Identifier: MIT
"""A swiped card: its tracks, the fields read from them, and masked card numbers.

Tracks 1 and 2 of a financial card hold, in order, the card number, the expiry as YYMM, a
three-digit service code and discretionary data (track 1 also the holder's name between
``^`` separators). Readers may or may not pass the start and end sentinels on; both forms
are read. Nothing here ever shows a full card number or discretionary data in a repr.
"""

from __future__ import annotations

import re
from typing import Optional, Sequence, Tuple

__all__ = ["Card", "mask_number"]

_TRACK1 = re.compile(r"%?B(\d{1,19})\^([^^?]*)\^(\d{4})?")
_TRACK2 = re.compile(r";?(\d{1,19})=(\d{4})?")
# Raw card text from a full-track reader: tracks end with their end sentinel or a line end.
_TRACK_BREAK = re.compile(r"[\r\n]+|(?<=\?)")


def mask_number(number: str) -> str:
    """``"4111111111111111"`` -> ``"411111******1111"``: the first six and last four digits
    stay. Ten digits or fewer are masked whole: they cannot keep ten and hide anything."""
    if len(number) <= 10:
        return "*" * len(number)
    return number[:6] + "*" * (len(number) - 10) + number[-4:]


def _fields(track1s: Sequence[str], track2s: Sequence[str]
            ) -> Tuple[Optional[str], Optional[str], Optional[str]]:
    """Card number, name and expiry from the texts that may be track 1 and track 2: track 2
    first for the number and the expiry (digits only, the most reliable), then track 1; the
    name from track 1."""
    number = name = expiry = None
    for text in track2s:
        m2 = _TRACK2.match(text)
        if m2:
            number, expiry = m2.group(1), m2.group(2)
            break
    for text in track1s:
        m1 = _TRACK1.match(text)
        if m1:
            number = number or m1.group(1)
            expiry = expiry or m1.group(3)
            name = m1.group(2).strip() or None
            break
    return number, name, expiry


class Card:
    """What one swipe delivered, as the card reader hands it out.

    ``kind`` is ``"tracks"`` (tracks 1 to 3 as text; ``""`` for a track not read),
    ``"full_track"`` (a reader that sends the whole raw text: ``full_track``) or
    ``"enciphered"`` (the reader's 286-byte enciphered record in ``record``; nothing of it
    is read here). ``number``, ``name`` and ``expiry`` (YYMM) are ``None`` when the tracks
    do not hold them.

    Python strings cannot be wiped: drop the Card once its data is no longer needed.
    """

    __slots__ = ("kind", "track1", "track2", "track3", "full_track", "record",
                 "number", "name", "expiry")

    kind: str
    track1: str
    track2: str
    track3: str
    full_track: str
    record: Optional[bytes]
    number: Optional[str]
    name: Optional[str]
    expiry: Optional[str]

    def __init__(self, track1: str = "", track2: str = "", track3: str = "",
                 full_track: str = "", record: Optional[bytes] = None) -> None:
        self.track1, self.track2, self.track3 = track1, track2, track3
        self.full_track = full_track
        self.record = record
        candidates: Tuple[Sequence[str], Sequence[str]] = ((track1,), (track2,))
        if record is not None:
            self.kind = "enciphered"
            candidates = ((), ())
        elif full_track and not (track1 or track2 or track3):
            self.kind = "full_track"
            if "\x1c" in full_track:
                # The library's joined text: track 1, 1C, track 2, 1C, track 3, 1C.
                parts = full_track.split("\x1c")
                candidates = ((parts[0],), (parts[1],))
            else:
                # Raw card text: the tracks in order, track 2 before track 3.
                pieces = [p for p in _TRACK_BREAK.split(full_track) if p]
                candidates = (pieces, pieces)
        else:
            self.kind = "tracks"
        self.number, self.name, self.expiry = _fields(*candidates)

    @property
    def masked_number(self) -> Optional[str]:
        """The card number as a person may see it: ``411111******1111``."""
        return None if self.number is None else mask_number(self.number)

    @property
    def tracks(self) -> Tuple[int, ...]:
        """The numbers of the tracks that were read, e.g. ``(1, 2)``."""
        texts = (self.track1, self.track2, self.track3)
        return tuple(n for n, t in enumerate(texts, 1) if t)

    def __repr__(self) -> str:
        if self.kind == "enciphered":
            assert self.record is not None
            return (f"Card(kind='enciphered', record={len(self.record)} bytes, "
                    f"header={self.record[1:5].hex(' ')})")
        parts = [f"kind={self.kind!r}"]
        if self.kind == "tracks":
            parts.append(f"tracks={self.tracks}")
        parts += [f"number={self.masked_number!r}", f"name={self.name!r}",
                  f"expiry={self.expiry!r}"]
        return f"Card({', '.join(parts)})"

    __str__ = __repr__
