// SPDX-License-Identifier: MIT
// The named constants of zev.h as .NET enums and constants. HeaderTests compares each of
// them with the header, name by name and value by value, so that neither side can drift.
using System;

namespace Zev
{
    /// <summary>What a call of the library returned (ZEV_OK, ZEV_ERR_...).</summary>
    public enum Result
    {
        Ok = 0,
        /// <summary>The card reader is armed; nothing was exchanged.</summary>
        MsrArmed = 8,
        /// <summary>The printer state is not ready; nothing was sent.</summary>
        NotReady = 32,
        /// <summary>No printer open, or the port did not open.</summary>
        NoPrinter = 101,
        /// <summary>The port is open already, in this process or another.</summary>
        AlreadyOpen = 102,
        /// <summary>An argument is out of its range.</summary>
        Argument = 103,
        /// <summary>The card reader does not offer the operation.</summary>
        MsrNotOffered = 107,
        /// <summary>Card data is waiting but no buffer was given for it.</summary>
        MsrNoBuffer = 109,
        /// <summary>The buffer cannot hold the answer.</summary>
        BufferTooSmall = 110,
        /// <summary>Sending to the printer failed.</summary>
        Write = 300,
        /// <summary>The printer's reply was missing, short or wrong.</summary>
        Reply = 301,
        /// <summary>The bitmap file did not load.</summary>
        BitmapLoad = 400,
        /// <summary>The raster image could not be made.</summary>
        Raster = 401,
        /// <summary>The image file is no PNG, JPEG, GIF or BMP.</summary>
        ImageFormat = 402,
        /// <summary>The image file ends early, or its data is corrupt.</summary>
        ImageTruncated = 403,
        /// <summary>The image is beyond a limit of decoding or printing.</summary>
        ImageTooLarge = 404,
        /// <summary>The image file cannot be read (permission, I/O).</summary>
        ImageUnreadable = 405,
        /// <summary>The barcode data or the symbology is not acceptable.</summary>
        Barcode = 500,
        /// <summary>The card reader was not armed.</summary>
        MsrNotArmed = 602,
        /// <summary>No card data is waiting.</summary>
        MsrNoData = 603,
    }

    /// <summary>The printer's state. Ready, MsrArmed, Unknown and NotOpen stand alone; the
    /// condition bits PaperEnd, CoverOpen and Error combine.</summary>
    [Flags]
    public enum PrinterState
    {
        Ready = 0,
        PaperEnd = 1,
        CoverOpen = 2,
        /// <summary>The card reader is armed: printing waits until the card is fetched or
        /// the reading cancelled.</summary>
        MsrArmed = 8,
        /// <summary>The last status exchange failed: check the status again.</summary>
        Unknown = 32,
        NotOpen = 64,
        Error = 128,
    }

    /// <summary>Barcode symbologies. Jan8 and Ean8 are one symbology under two names, as
    /// are Jan13 and Ean13.</summary>
    public enum Symbology
    {
        UpcA = 101,
        UpcE = 102,
        Jan8 = 103,
        Jan13 = 104,
        Ean8 = 105,
        Ean13 = 106,
        Itf = 107,
        Codabar = 108,
        Code39 = 109,
        Code93 = 110,
        Code128 = 111,
        Pdf417 = 200,
        /// <summary>QR Code model 2.</summary>
        Qr = 202,
        QrModel1 = 203,
        /// <summary>Two-dimensional GS1 DataBar.</summary>
        Gs1Databar = 204,
        MaxicodeMode2 = 205,
        MaxicodeMode3 = 206,
        MaxicodeMode4 = 207,
    }

    /// <summary>The alignment of text, images and barcodes.</summary>
    public enum Alignment
    {
        Left = 0,
        Center = 1,
        Right = 2,
    }

    /// <summary>Text attributes, to be combined; 0 for none.</summary>
    [Flags]
    public enum TextAttributes
    {
        FontB = 1,
        Emphasized = 2,
        Underline = 4,
        Reverse = 8,
        /// <summary>PrintText only: the text goes on in the next call, the code tables chosen
        /// for both as for one text (a long line given in pieces prints as the whole line
        /// would); the last piece comes without it.</summary>
        Continues = 0x100,
    }

    /// <summary>Text sizes: width and height magnification. TextSizes.Of(width, height)
    /// gives the others, 1 to 8 each.</summary>
    public enum TextSize
    {
        Normal = 0x00,
        DoubleHeight = 0x01,
        DoubleWidth = 0x10,
        Double = 0x11,
    }

    /// <summary>Text sizes of any magnification.</summary>
    public static class TextSizes
    {
        /// <summary>The size of text magnified width times across and height times up, each
        /// 1 to 8 (ZEV_TEXT_SIZE).</summary>
        public static TextSize Of(int width, int height)
        {
            Arguments.InRange(width, 1, 8, "width", "a magnification of 1 to 8");
            Arguments.InRange(height, 1, 8, "height", "a magnification of 1 to 8");
            return (TextSize)(((width - 1) << 4) | (height - 1));
        }
    }

    /// <summary>Where a linear barcode's human-readable text goes.</summary>
    public enum HriPosition
    {
        None = 0,
        Above = 1,
        Below = 2,
    }

    /// <summary>Code tables, as ESC t numbers them: the text is converted into the table's
    /// code page. Katakana and Pc864 have none the library converts to: text goes out as
    /// ASCII there. Auto lets the library choose.</summary>
    public enum CodeTable
    {
        /// <summary>The default: each run of text goes out in the first table of the
        /// library's preference list that holds it, switching tables inside a line.</summary>
        Auto = -1,
        Pc437 = 0,
        Katakana = 1,
        Pc850 = 2,
        Pc860 = 3,
        Pc863 = 4,
        Pc865 = 5,
        Pc851 = 11,
        Pc857 = 13,
        Pc737 = 14,
        Iso8859_7 = 15,
        Wpc1252 = 16,
        Pc866 = 17,
        Pc852 = 18,
        Pc858 = 19,
        Wpc775 = 33,
        Pc855 = 34,
        Pc861 = 35,
        Pc862 = 36,
        Pc864 = 37,
        Pc869 = 38,
        Iso8859_2 = 39,
        Iso8859_15 = 40,
        Pc1125 = 44,
        Wpc1250 = 45,
        Wpc1251 = 46,
        Wpc1253 = 47,
        Wpc1254 = 48,
        Wpc1255 = 49,
        Wpc1256 = 50,
        Wpc1257 = 51,
        Wpc1258 = 52,
        Kz1048 = 53,
    }

    /// <summary>International character sets, as ESC R numbers them.</summary>
    public enum InternationalSet
    {
        Usa = 0,
        France = 1,
        Germany = 2,
        Uk = 3,
        Denmark1 = 4,
        Sweden = 5,
        Italy = 6,
        Spain1 = 7,
        Japan = 8,
        Norway = 9,
        Denmark2 = 10,
        Spain2 = 11,
        LatinAmerica = 12,
        Korea = 13,
    }

    /// <summary>How PrintImage turns greys into black and white dots. Dithers.Level gives a
    /// method a level.</summary>
    public enum Dither
    {
        /// <summary>The default: error diffusion to four neighbours, smooth greys (photographs).</summary>
        FloydSteinberg = 0,
        /// <summary>Three quarters of the error to six neighbours: crisper, clean light and
        /// dark areas.</summary>
        Atkinson = 1,
        /// <summary>No diffusion: a dot is black at or below 50% of white (logos, text).</summary>
        Threshold = 2,
    }

    /// <summary>Dithering with a level (ZEV_DITHER_LEVEL, ZEV_DITHER_THRESHOLD_AT).</summary>
    public static class Dithers
    {
        /// <summary>A method with a level of 0 to 100: for the threshold the grey, in percent
        /// of white, at or below which a dot is black; for the two diffusions 50 leaves the
        /// greys as they are, each step above darkens and each below lightens them by 2% of
        /// the grey scale.</summary>
        public static Dither Level(Dither method, int level)
        {
            Arguments.InRange(level, 0, 100, "level", "a level of 0 to 100");
            return (Dither)((int)method | ((level + 1) << 8));
        }

        /// <summary>The threshold at level percent of white, 0 to 100.</summary>
        public static Dither ThresholdAt(int level)
        {
            return Level(Dither.Threshold, level);
        }
    }

    /// <summary>The tracks a card reader stored, combined; Enciphered alone for an
    /// enciphered record.</summary>
    [Flags]
    public enum CardTracks
    {
        Track1 = 1,
        Track2 = 2,
        Track3 = 4,
        Enciphered = 8,
    }
}
