// SPDX-License-Identifier: MIT
// Printing through the binding to the virtual printer: what its log shows it received.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using NUnit.Framework;

namespace Zev.Tests
{
    [TestFixture]
    public class PrintingTests : WithVirtualPrinter
    {
        private Printer printer;
        private int logStart;

        [TestFixtureSetUp]
        public void OpenPrinter()
        {
            printer = new Printer(virtualPrinter.Port, VirtualPrinter.TimeoutMs);
        }

        [TestFixtureTearDown]
        public void ClosePrinter()
        {
            if (printer != null)
                printer.Dispose();
        }

        [SetUp]
        public void MarkTheLog()
        {
            logStart = virtualPrinter.LogLines().Length;
        }

        [TearDown]
        public void BackToReady()
        {
            virtualPrinter.Reset();
            printer.CheckStatus();
            printer.CodeTable = CodeTable.Auto;
            printer.InternationalSet = InternationalSet.Usa;
        }

        private string[] Log()
        {
            return virtualPrinter.LogSince(logStart, printer);
        }

        // Each expected line in the log, in this order (other lines may come between).
        private static void AssertInOrder(string[] log, params string[] expected)
        {
            int at = 0;
            foreach (string line in expected)
            {
                int found = Array.IndexOf(log, line, at);
                Assert.IsTrue(found >= 0, "\"" + line + "\" after line " + at + " in:\n" + string.Join("\n", log));
                at = found + 1;
            }
        }

        [Test]
        public void AReceipt()
        {
            printer.PrintText("CAFE ZEV\n", Alignment.Center, TextAttributes.Emphasized, TextSize.Double);
            printer.PrintText("Espresso        2.40\n");
            printer.PrintText("Total           2.40\n", Alignment.Right, TextAttributes.Underline | TextAttributes.FontB);
            printer.PrintBarcode("RCPT-0001", Symbology.Code128, 60, 2, Alignment.Center, HriPosition.Below);
            printer.LineFeed(3);
            AssertInOrder(Log(),
                          "ESC ! 0x08 font A, emphasized", "ESC a 1 centre", "GS ! 0x11 width 2, height 2",
                          "text \"CAFE ZEV\" (8 bytes)", "LF",
                          "ESC ! 0x00 font A", "ESC a 0 left", "GS ! 0x00 width 1, height 1",
                          "text \"Espresso        2.40\" (20 bytes)", "LF",
                          "ESC ! 0x81 font B, underline", "ESC a 2 right",
                          "text \"Total           2.40\" (20 bytes)", "LF",
                          "LF x 3");
        }

        // The text goes to the library as UTF-8, which converts it into the code table's page.
        [TestCase(CodeTable.Wpc1252, "Grüße 5 €", "Grüße 5 €")]
        [TestCase(CodeTable.Wpc1252, "Ω ✓", "? ?", Description = "what the code page lacks")]
        [TestCase(CodeTable.Pc866, "Привет", "Привет")]
        [TestCase(CodeTable.Pc437, "a\x1b@b\x07", "a?@b?", Description = "control characters are text")]
        public void TextInTheCodeTable(CodeTable table, string text, string printed)
        {
            printer.CodeTable = table;
            Assert.AreEqual(table, printer.CodeTable);
            printer.PrintText(text);
            string[] log = Log();
            Assert.IsTrue(log.Any(l => l.StartsWith("text \"" + printed + "\" (", StringComparison.Ordinal)),
                          string.Join("\n", log));
        }

        [Test]
        public void TheLibraryChoosesTheTablesUnlessOneIsSet()
        {
            using (var fresh = new VirtualPrinter())
            using (var other = new Printer(fresh.Port, VirtualPrinter.TimeoutMs))
                Assert.AreEqual(CodeTable.Auto, other.CodeTable, "a handle's default");
            printer.PrintText("Grüße, Привет, Ελλάδα\n");
            string[] log = Log();
            AssertInOrder(log, "ESC t 17 PC866", "ESC t 14 PC737");
            string text = string.Join("", log.Where(l => l.StartsWith("text \"", StringComparison.Ordinal))
                                             .Select(l => l.Substring(6, l.LastIndexOf('"') - 6)));
            Assert.AreEqual("Grüße, Привет, Ελλάδα", text, string.Join("\n", log));
        }

        [Test]
        public void TheInternationalSet()
        {
            printer.InternationalSet = InternationalSet.Germany;
            Assert.AreEqual(InternationalSet.Germany, printer.InternationalSet);
            printer.PrintText("x");
            AssertInOrder(Log(), "ESC R 2 Germany");
        }

        [Test]
        public void TextWithANulIsRefusedAndNothingSent()
        {
            int before = virtualPrinter.Received();
            Assert.Throws<ArgumentException>(() => printer.PrintText("before\0after"));
            Assert.Throws<ArgumentException>(() => printer.PrintBarcode(new byte[] { 0x41, 0, 0x42 }, Symbology.Code128));
            Assert.Throws<ArgumentNullException>(() => printer.PrintText(null));
            Assert.AreEqual(before, virtualPrinter.Received());
        }

        [Test]
        public void FeedAndNextPosition()
        {
            printer.LineFeed(3);
            printer.LineFeed(0);
            printer.NextPosition();
            CollectionAssert.AreEqual(new[] { "LF x 3", "FF" }, Log());
        }

        // A 24-bit BMP, black on the left half and white on the right.
        private static string WriteBitmap(string directory, int width, int height)
        {
            int row = (width * 3 + 3) / 4 * 4;
            var file = new MemoryStream();
            var writer = new BinaryWriter(file);
            writer.Write((byte)'B');
            writer.Write((byte)'M');
            writer.Write(54 + row * height);
            writer.Write(0);
            writer.Write(54);
            writer.Write(40);
            writer.Write(width);
            writer.Write(height);
            writer.Write((short)1);
            writer.Write((short)24);
            writer.Write(0);
            writer.Write(row * height);
            writer.Write(2835);
            writer.Write(2835);
            writer.Write(0);
            writer.Write(0);
            for (int y = 0; y < height; ++y)
            {
                for (int x = 0; x < width; ++x)
                {
                    byte grey = x < width / 2 ? (byte)0 : (byte)255;
                    writer.Write(new[] { grey, grey, grey });
                }
                writer.Write(new byte[row - width * 3]);
            }
            string path = Path.Combine(directory, "half é.bmp");
            File.WriteAllBytes(path, file.ToArray());
            return path;
        }

        [TestCase(Printer.BitmapOwnWidth, "GS v 0 25 x 100 (200 x 100 dots)")]
        [TestCase(Printer.BitmapFullWidth, "GS v 0 48 x 192 (384 x 192 dots)")]
        [TestCase(100, "GS v 0 13 x 50 (104 x 50 dots)")]
        public void ABmpFile(int width, string raster)
        {
            // A path beyond ASCII: it goes to the library as UTF-8.
            printer.PrintImage(WriteBitmap(virtualPrinter.Directory, 200, 100), width, Alignment.Center);
            string[] log = Log();
            CollectionAssert.AreEqual(new[] { "ESC a 1 centre", raster }, log.Skip(log.Length - 2).ToArray(),
                                      string.Join("\n", log));
        }

        private static string TestImage(string name)
        {
            string directory = Environment.GetEnvironmentVariable("ZEV_TEST_IMAGES");
            string path = Path.Combine(directory ?? "", name);
            Assert.IsTrue(File.Exists(path), "ZEV_TEST_IMAGES has no " + name + ": " + directory);
            return path;
        }

        // The logo is 120 x 60 dots, the photograph 320 x 240.
        [TestCase("logo.png", Printer.BitmapOwnWidth, "GS v 0 15 x 60 (120 x 60 dots)")]
        [TestCase("logo.png", Printer.BitmapFullWidth, "GS v 0 48 x 192 (384 x 192 dots)")]
        [TestCase("photo.jpg", 100, "GS v 0 13 x 75 (104 x 75 dots)")]
        [TestCase("frames.gif", Printer.BitmapOwnWidth, null)]
        public void AnImage(string name, int width, string raster)
        {
            printer.PrintImage(TestImage(name), width, Alignment.Right);
            string[] log = Log();
            Assert.AreEqual("ESC a 2 right", log[log.Length - 2], string.Join("\n", log));
            StringAssert.StartsWith(raster ?? "GS v 0 ", log[log.Length - 1]);
        }

        // The logo's transparent dots print white: black at or below 0% of white is its opaque
        // black alone; at or below 100%, every dot. The dither reaches the library as given.
        [Test]
        public void TheDitherDecidesTheDots()
        {
            var black = new Dictionary<Dither, int>();
            foreach (Dither dither in new[] { Dithers.ThresholdAt(0), Dither.Threshold, Dithers.ThresholdAt(100) })
            {
                int start = virtualPrinter.Received(), dots;
                printer.PrintImage(TestImage("logo.png"), Printer.BitmapOwnWidth, Alignment.Left, dither);
                Log();
                int count;
                virtualPrinter.RasterDots(start, out dots, out count);
                Assert.AreEqual(120 * 60, dots);
                black[dither] = count;
            }
            Assert.Greater(black[Dithers.ThresholdAt(0)], 0);
            Assert.Greater(black[Dither.Threshold], black[Dithers.ThresholdAt(0)], "the half-transparent square");
            Assert.AreEqual(120 * 60, black[Dithers.ThresholdAt(100)]);
        }

        // the file's bytes, the result, words of the message
        [TestCase("not an image at all", Result.ImageFormat, "not a PNG, JPEG, GIF or BMP")]
        [TestCase("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", Result.ImageTruncated, "ends early")]
        [TestCase(null, Result.BitmapLoad, "no such file")]
        public void ImagesThatAreNone(string content, Result result, string words)
        {
            string path = Path.Combine(virtualPrinter.Directory, "picture é.png");
            File.Delete(path);
            if (content != null)
                File.WriteAllBytes(path, content.Select(c => (byte)c).ToArray());
            int before = virtualPrinter.Received();
            var printing = Assert.Throws<PrinterException>(() => printer.PrintImage(path));
            var checking = Assert.Throws<PrinterException>(() => Printer.CheckImage(path));
            foreach (PrinterException e in new[] { printing, checking })
            {
                Assert.AreEqual(result, e.Result, e.Message);
                StringAssert.Contains(words, e.Message);
                StringAssert.Contains("picture é.png", e.Message);
            }
            Assert.AreEqual(before, virtualPrinter.Received());
            Printer.CheckImage(TestImage("photo.jpg"));
        }

        [TestCase(Symbology.Ean13, "4006381333931", "GS k EAN13 n=13 \"4006381333931\"")]
        [TestCase(Symbology.Qr, "https://example.com/r/0001", "GS ( k QR model 2")]
        [TestCase(Symbology.MaxicodeMode4, "MAXI", "GS ( k MaxiCode mode 4")]
        public void Symbols(Symbology symbology, string data, string logged)
        {
            printer.PrintBarcode(data, symbology, 60, 4, Alignment.Left, HriPosition.None);
            string[] log = Log();
            Assert.IsTrue(log.Any(l => l.StartsWith(logged, StringComparison.Ordinal)), string.Join("\n", log));
        }

        [Test]
        public void BarcodeBytesGoOutAsTheyAre()
        {
            printer.PrintBarcode(new byte[] { 0x50, 0x44, 0x46, 0x80, 0x34 }, Symbology.Pdf417, 0, 3);
            string[] log = Log();
            Assert.IsTrue(log.Any(l => l.StartsWith("GS ( k PDF417 module width 3", StringComparison.Ordinal)),
                          string.Join("\n", log));
        }

        [TestCase(Symbology.Ean13, "12345")]
        [TestCase(Symbology.UpcA, "ABCDEFGHIJK")]
        [TestCase((Symbology)999, "1234")]
        public void BarcodeDataRefusedByTheLibrary(Symbology symbology, string data)
        {
            int before = virtualPrinter.Received();
            var e = Assert.Throws<PrinterException>(() => printer.PrintBarcode(data, symbology));
            Assert.AreEqual(Result.Barcode, e.Result);
            StringAssert.Contains(virtualPrinter.Port, e.Message);
            Assert.AreEqual(before, virtualPrinter.Received());
        }

        [Test]
        public void RawBytesAndTheirReply()
        {
            CollectionAssert.AreEqual(new byte[] { 0x12 }, printer.Raw(new byte[] { 0x10, 0x04, 0x02 }, 1));
            // Fewer came than were asked for: no error, the count tells.
            CollectionAssert.AreEqual(new byte[] { 0x12 }, printer.Raw(new byte[] { 0x10, 0x04, 0x04 }, 4));
            CollectionAssert.AreEqual(new byte[0], printer.Raw(new byte[] { 0x1b, 0x40 }));
            Assert.Throws<ArgumentOutOfRangeException>(() => printer.Raw(new byte[] { 0x10 }, 1025));
            AssertInOrder(Log(), "DLE EOT 2 off-line status query", "DLE EOT 4 paper sensor status query",
                          "ESC @ initialize");
        }

        [Test]
        public void StatusAndAConditionThatStopsPrinting()
        {
            virtualPrinter.Control("battery 7");
            PrinterStatus ready = printer.CheckStatus();
            Assert.IsTrue(ready.IsReady, ready.ToString());
            Assert.AreEqual(7, ready.Battery);

            virtualPrinter.Control("cover open");
            Assert.AreEqual(PrinterState.CoverOpen, printer.CheckStatus().State);
            Assert.AreEqual(PrinterState.CoverOpen, printer.LastStatus.State);
            var e = Assert.Throws<PrinterException>(() => printer.PrintText("not now\n"));
            Assert.AreEqual(Result.NotReady, e.Result);
            StringAssert.Contains("cover", e.Message);

            virtualPrinter.Control("cover closed");
            Assert.IsTrue(printer.CheckStatus().IsReady);
            printer.PrintText("now\n");
        }

        [Test]
        public void ArgumentsTheLibraryRefuses()
        {
            var e = Assert.Throws<PrinterException>(() => printer.LineFeed(-1));
            Assert.AreEqual(Result.Argument, e.Result);
            Assert.AreNotEqual("", e.Message);
            Assert.AreEqual(Result.Argument,
                            Assert.Throws<PrinterException>(() => printer.CodeTable = (CodeTable)256).Result);
        }

        [Test]
        public void PortAndDevice()
        {
            Assert.AreEqual(virtualPrinter.Port, printer.Port);
            Assert.AreEqual(virtualPrinter.Port.TrimEnd(':'), printer.DevicePath);
            Assert.AreEqual(Environment.GetEnvironmentVariable("ZEV_VERSION"), Printer.LibraryVersion);
            printer.CardWindowMessage = 0xC123;
            Assert.AreEqual(0xC123u, printer.CardWindowMessage);
            printer.CardWindowMessage = 0;
        }
    }
}
