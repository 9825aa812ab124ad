// SPDX-License-Identifier: MIT
// Cards as readers hand them out: the fields read from their tracks, in both sentinel forms,
// and what a person may see of the number.
using System;
using System.Linq;
using NUnit.Framework;

namespace Zev.Tests
{
    [TestFixture]
    public class CardTests
    {
        // track1, track2, number, name, expiry
        [TestCase(TestCards.Track1, TestCards.Track2, "4111111111111111", "TEST/CARD", "2812", Description = "both tracks with sentinels")]
        [TestCase("B4111111111111111^TEST/CARD^2812101000000000000000000",
                  "4111111111111111=28121010000000000000", "4111111111111111", "TEST/CARD", "2812",
                  Description = "a reader that strips the sentinels")]
        [TestCase("", ";5555555555554444=3001101?", "5555555555554444", null, "3001", Description = "track 2 alone")]
        [TestCase("%B378282246310005^  AMEX/TEST  ^2905?", "", "378282246310005", "AMEX/TEST", "2905",
                  Description = "track 1 alone; the name trimmed")]
        [TestCase("%B6011111111111117^^?", "", "6011111111111117", null, null, Description = "no name, no expiry")]
        [TestCase("%B4012888888881881^X^2812?", ";4111111111111111=2812?", "4111111111111111", "X", "2812",
                  Description = "track 2 wins for the number")]
        [TestCase("%A4111111111111111^X^2812?", ";41111=?", "41111", null, null, Description = "not format B; a short number")]
        [TestCase("garbage", "also garbage", null, null, null, Description = "no fields")]
        [TestCase("%B41111111111111111111^X^2812?", "", null, null, null, Description = "a number of 20 digits")]
        public void FieldsOfTracks(string track1, string track2, string number, string name, string expiry)
        {
            var card = new Card(track1, track2, "");
            Assert.AreEqual(CardKind.Tracks, card.Kind);
            Assert.AreEqual(new[] { number, name, expiry }, new[] { card.Number, card.Name, card.Expiry });
        }

        // the full-track text, number, name, expiry
        [TestCase(TestCards.Track1 + TestCards.Track2 + "\n", "4111111111111111", "TEST/CARD", "2812", Description = "raw text, sentinels end the tracks")]
        [TestCase("B4111111111111111^TEST/CARD^2812\r\n4111111111111111=2812\r\n", "4111111111111111", "TEST/CARD",
                  "2812", Description = "raw text, line ends end the tracks")]
        [TestCase(TestCards.Track1 + "\x1c" + TestCards.Track2 + "\x1c\x1c", "4111111111111111", "TEST/CARD", "2812",
                  Description = "the library's joined tracks")]
        [TestCase(";5555555555554444=3001?\n", "5555555555554444", null, "3001", Description = "track 2 alone")]
        [TestCase("\n", null, null, null, Description = "nothing read")]
        public void FieldsOfFullTracks(string text, string number, string name, string expiry)
        {
            Card card = Card.FromFullTrack(text);
            Assert.AreEqual(CardKind.FullTrack, card.Kind);
            Assert.AreEqual(text, card.FullTrack);
            Assert.AreEqual(new[] { number, name, expiry }, new[] { card.Number, card.Name, card.Expiry });
        }

        [TestCase("4111111111111111", "411111******1111")]
        [TestCase("378282246310005", "378282*****0005")]
        [TestCase("12345678901", "123456*8901")]
        [TestCase("1234567890", "**********", Description = "ten digits cannot keep ten and hide any")]
        [TestCase("", "")]
        public void MaskedNumbers(string number, string masked)
        {
            Assert.AreEqual(masked, Card.MaskNumber(number));
        }

        [Test]
        public void NoFullNumberInWhatIsShown()
        {
            var card = new Card(TestCards.Track1, TestCards.Track2, "");
            Assert.AreEqual("411111******1111", card.MaskedNumber);
            Assert.AreEqual(CardTracks.Track1 | CardTracks.Track2, card.Tracks);
            StringAssert.Contains("411111******1111", card.ToString());
            StringAssert.DoesNotContain("4111111111111111", card.ToString());
            StringAssert.DoesNotContain("TEST/CARD", card.ToString());
        }

        [Test]
        public void TheRecordIsACopyAndClearZeroesIt()
        {
            var given = new byte[286];
            given[0] = 0x01;
            given[1] = 0x10;
            Card card = Card.FromRecord(given);
            given[1] = 0;
            Assert.AreEqual(CardKind.Enciphered, card.Kind);
            Assert.AreEqual(CardTracks.Enciphered, card.Tracks);
            Assert.IsNull(card.Number);
            card.Record[1] = 0x77;  // a copy: the card's own record stays
            CollectionAssert.AreEqual(new byte[] { 0x01, 0x10 }, card.Record.Take(2).ToArray());
            card.Clear();
            CollectionAssert.AreEqual(new byte[286], card.Record);
        }
    }
}
