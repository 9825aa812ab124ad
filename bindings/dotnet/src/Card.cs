// SPDX-License-Identifier: MIT
// A swiped card as the reader handed it out, the fields read from its tracks, and the masked
// card number: what a person may be shown of it.
using System;
using System.Collections.Generic;

namespace Zev
{
    /// <summary>How the reader handed a card out.</summary>
    public enum CardKind
    {
        /// <summary>Tracks 1 to 3 as text.</summary>
        Tracks,
        /// <summary>The whole raw text of a reader that sends full tracks.</summary>
        FullTrack,
        /// <summary>The enciphered record of an enciphering reader.</summary>
        Enciphered,
    }

    /// <summary>What one swipe delivered. Tracks 1 and 2 of a financial card hold the card
    /// number, the expiry (YYMM), a service code and discretionary data, track 1 also the
    /// holder's name; both forms, with and without start and end sentinels, are read.
    /// ToString shows the card number masked only. .NET strings cannot be wiped: drop the
    /// Card once its data is no longer needed, and call Clear to zero the record.</summary>
    public sealed class Card
    {
        private readonly byte[] record;

        /// <summary>A card of tracks as text; "" for a track not read.</summary>
        public Card(string track1, string track2, string track3)
            : this(CardKind.Tracks, track1 ?? "", track2 ?? "", track3 ?? "", "", null)
        {
        }

        private Card(CardKind kind, string track1, string track2, string track3, string fullTrack,
                     byte[] record)
        {
            Kind = kind;
            Track1 = track1;
            Track2 = track2;
            Track3 = track3;
            FullTrack = fullTrack;
            this.record = record;
            List<string> first = new List<string>();
            List<string> second = new List<string>();
            if (kind == CardKind.Tracks)
            {
                first.Add(track1);
                second.Add(track2);
            }
            else if (kind == CardKind.FullTrack)
            {
                SplitFullTrack(fullTrack, first, second);
            }
            ReadFields(first, second);
        }

        /// <summary>A card from a reader that sends its whole raw text.</summary>
        public static Card FromFullTrack(string text)
        {
            if (text == null)
                throw new ArgumentNullException("text");
            return new Card(CardKind.FullTrack, "", "", "", text, null);
        }

        /// <summary>A card from an enciphering reader: its record, as it came.</summary>
        public static Card FromRecord(byte[] record)
        {
            if (record == null)
                throw new ArgumentNullException("record");
            return new Card(CardKind.Enciphered, "", "", "", "", (byte[])record.Clone());
        }

        public CardKind Kind { get; private set; }
        public string Track1 { get; private set; }
        public string Track2 { get; private set; }
        public string Track3 { get; private set; }
        public string FullTrack { get; private set; }

        /// <summary>The enciphered record (ZEV_ENCIPHERED_RECORD_SIZE bytes, the first 0x01),
        /// a copy; null for other kinds. Nothing of it is read here.</summary>
        public byte[] Record
        {
            get { return record == null ? null : (byte[])record.Clone(); }
        }

        /// <summary>The tracks that were read as text.</summary>
        public CardTracks Tracks
        {
            get
            {
                CardTracks tracks = 0;
                if (Track1.Length > 0) tracks |= CardTracks.Track1;
                if (Track2.Length > 0) tracks |= CardTracks.Track2;
                if (Track3.Length > 0) tracks |= CardTracks.Track3;
                return Kind == CardKind.Enciphered ? CardTracks.Enciphered : tracks;
            }
        }

        /// <summary>The primary account number; null when no track holds one.</summary>
        public string Number { get; private set; }

        /// <summary>The holder's name from track 1; null when absent.</summary>
        public string Name { get; private set; }

        /// <summary>The expiry as YYMM; null when absent.</summary>
        public string Expiry { get; private set; }

        /// <summary>The card number as a person may see it: 411111******1111.</summary>
        public string MaskedNumber
        {
            get { return Number == null ? null : MaskNumber(Number); }
        }

        /// <summary>The first six and the last four digits kept, the rest starred. Ten
        /// digits or fewer are starred whole: they cannot keep ten and hide anything.</summary>
        public static string MaskNumber(string number)
        {
            if (number == null)
                throw new ArgumentNullException("number");
            if (number.Length <= 10)
                return new string('*', number.Length);
            return number.Substring(0, 6) + new string('*', number.Length - 10) +
                   number.Substring(number.Length - 4);
        }

        /// <summary>Zeroes the record. The strings stay until the Card is collected.</summary>
        public void Clear()
        {
            if (record != null)
                Array.Clear(record, 0, record.Length);
        }

        public override string ToString()
        {
            if (Kind == CardKind.Enciphered)
                return "Card(Enciphered, " + record.Length + " bytes)";
            return "Card(" + Kind + ", " + Tracks + ", number " + (MaskedNumber ?? "none") +
                   ", expiry " + (Expiry ?? "none") + ")";
        }

        // The library joins full tracks as track 1, 1C, track 2, 1C, track 3, 1C; a raw text
        // holds the tracks in order, each ended by its end sentinel or a line end.
        private static void SplitFullTrack(string text, List<string> first, List<string> second)
        {
            if (text.IndexOf('\x1c') >= 0)
            {
                string[] parts = text.Split('\x1c');
                first.Add(parts[0]);
                second.Add(parts[1]);
                return;
            }
            int start = 0;
            for (int i = 0; i <= text.Length; ++i)
            {
                bool end = i == text.Length || text[i] == '\r' || text[i] == '\n';
                bool sentinel = i < text.Length && text[i] == '?';
                if (!end && !sentinel)
                    continue;
                int stop = sentinel ? i + 1 : i;
                if (stop > start)
                {
                    first.Add(text.Substring(start, stop - start));
                    second.Add(text.Substring(start, stop - start));
                }
                start = stop + (sentinel ? 0 : 1);
            }
        }

        // The number and the expiry from track 2 first (digits only, the most reliable), then
        // track 1; the name from track 1.
        private void ReadFields(List<string> track1s, List<string> track2s)
        {
            foreach (string text in track2s)
            {
                string number, expiry;
                if (ReadTrack2(text, out number, out expiry))
                {
                    Number = number;
                    Expiry = expiry;
                    break;
                }
            }
            foreach (string text in track1s)
            {
                string number, name, expiry;
                if (ReadTrack1(text, out number, out name, out expiry))
                {
                    Number = Number ?? number;
                    Expiry = Expiry ?? expiry;
                    Name = name;
                    break;
                }
            }
        }

        // ";" (optional) number "=" YYMM ...: the number 1 to 19 digits.
        private static bool ReadTrack2(string text, out string number, out string expiry)
        {
            int at = text.StartsWith(";", StringComparison.Ordinal) ? 1 : 0;
            number = Digits(text, ref at, 19);
            expiry = null;
            if (number == null || at >= text.Length || text[at] != '=')
                return false;
            ++at;
            expiry = Digits(text, ref at, 4);
            if (expiry != null && expiry.Length != 4)
                expiry = null;
            return true;
        }

        // "%" (optional) "B" number "^" name "^" YYMM ...
        private static bool ReadTrack1(string text, out string number, out string name,
                                       out string expiry)
        {
            name = expiry = null;
            int at = text.StartsWith("%", StringComparison.Ordinal) ? 1 : 0;
            number = null;
            if (at >= text.Length || text[at] != 'B')
                return false;
            ++at;
            number = Digits(text, ref at, 19);
            if (number == null || at >= text.Length || text[at] != '^')
                return false;
            int nameEnd = text.IndexOf('^', at + 1);
            if (nameEnd < 0 || text.IndexOf('?', at + 1, nameEnd - at - 1) >= 0)
                return false;
            name = text.Substring(at + 1, nameEnd - at - 1).Trim();
            if (name.Length == 0)
                name = null;
            at = nameEnd + 1;
            expiry = Digits(text, ref at, 4);
            if (expiry != null && expiry.Length != 4)
                expiry = null;
            return true;
        }

        // The run of up to limit ASCII digits at position at (moved past it); null for none.
        private static string Digits(string text, ref int at, int limit)
        {
            int start = at;
            while (at < text.Length && at - start < limit && text[at] >= '0' && text[at] <= '9')
                ++at;
            return at > start ? text.Substring(start, at - start) : null;
        }
    }

    /// <summary>A card has been stored: fetch it with Printer.ReadCard from your own thread
    /// (it returns at once).</summary>
    public sealed class CardEventArgs : EventArgs
    {
        public CardEventArgs(CardTracks tracks)
        {
            Tracks = tracks;
        }

        /// <summary>The tracks stored, combined, or Enciphered for an enciphered record.</summary>
        public CardTracks Tracks { get; private set; }
    }
}
