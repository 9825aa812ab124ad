# SPDX-License-Identifier: MIT
"""Card data read from track texts, and what a Card shows of itself."""

import pytest

from zev import Card, mask_number

VISA_1 = "%B4111111111111111^TEST/CARD^2812101000000000000000000?"
VISA_2 = ";4111111111111111=28121010000000000000?"


@pytest.mark.parametrize("card, number, name, expiry", [
    # Both tracks with their sentinels, and without (some readers strip them).
    (Card(VISA_1, VISA_2), "4111111111111111", "TEST/CARD", "2812"),
    (Card(VISA_1[1:-1], VISA_2[1:-1]), "4111111111111111", "TEST/CARD", "2812"),
    # One track alone: the number and expiry come from whichever is there.
    (Card(track2=";5555555555554444=2905101?"), "5555555555554444", None, "2905"),
    (Card(track1="%B378282246310005^AMEX/TEST   ^2512101?"), "378282246310005", "AMEX/TEST",
     "2512"),
    # Track 3 carries no fields of its own.
    (Card(track3=";0141111111111111111=724724100000000000030300000=?"), None, None, None),
    # The library's joined text (track 1, 1C, track 2, 1C, track 3, 1C) and a raw
    # full-track text with line end.
    (Card(full_track="\x1c6011111111111117=3001101\x1c\x1c"), "6011111111111117", None,
     "3001"),
    (Card(full_track="%B4012888888881881^DOE/JANE^2701101?;4012888888881881=2701101?\n"),
     "4012888888881881", "DOE/JANE", "2701"),
    # Nothing that looks like a card.
    (Card(track1="HELLO", track2="=="), None, None, None),
])
def test_fields_from_tracks(card, number, name, expiry):
    assert (card.number, card.name, card.expiry) == (number, name, expiry)
    assert card.masked_number == (number and mask_number(number))


@pytest.mark.parametrize("number, masked", [
    ("4111111111111111", "411111******1111"),
    ("378282246310005", "378282*****0005"),
    ("12345678901", "123456*8901"),
    ("1234567890", "**********"),
    ("", ""),
])
def test_mask_number(number, masked):
    assert mask_number(number) == masked


@pytest.mark.parametrize("card", [
    Card(VISA_1, VISA_2),
    Card(VISA_1[1:-1], VISA_2[1:-1], ";0141111111111111111=724724100000000000030300000=?"),
    Card(full_track=VISA_1 + VISA_2 + "\n"),
    Card(full_track="\x1c".join([VISA_1, VISA_2, ""]) + "\x1c"),
])
def test_repr_hides_the_number_and_discretionary_data(card):
    for shown in (repr(card), str(card)):
        assert "4111111111111111" not in shown
        assert "1000000000000000000" not in shown and "10000000000000" not in shown
        assert "411111******1111" in shown


def test_enciphered_record_is_kept_whole_and_not_shown():
    record = bytes([0x01, 0x10, 0x20, 0x02, 0x05]) + bytes(range(1, 251)) + bytes(31)
    card = Card(record=record)
    assert card.kind == "enciphered" and card.record == record
    assert card.number is None and card.tracks == ()
    assert repr(card) == "Card(kind='enciphered', record=286 bytes, header=10 20 02 05)"
