// SPDX-License-Identifier: MIT
// Swiped cards from the virtual printer: by the CardSwiped event, by the blocking ReadCard,
// a time-out, and the readers that encipher or send full tracks.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Threading;
using NUnit.Framework;

namespace Zev.Tests
{
    [TestFixture]
    public class CardReaderTests : WithVirtualPrinter
    {
        private Printer printer;

        [SetUp]
        public void Open()
        {
            printer = new Printer(virtualPrinter.Port, VirtualPrinter.TimeoutMs);
        }

        [TearDown]
        public void Close()
        {
            printer.Dispose();
            virtualPrinter.Reset();
        }

        private static Thread InBackground(ThreadStart action)
        {
            var thread = new Thread(action) { IsBackground = true };
            thread.Start();
            return thread;
        }

        // The reader is disarmed on both sides, and printing works again.
        private void AssertDisarmed(bool onThePrinter = true)
        {
            if (onThePrinter)
                Assert.AreEqual("ok not armed", virtualPrinter.Control("armed"));
            Assert.AreNotEqual(PrinterState.MsrArmed, printer.LastStatus.State);
            printer.PrintText("printing again\n");
        }

        [Test]
        public void ACardByTheEventOnTheReadersThread()
        {
            var heard = new List<Tuple<object, CardTracks, int>>();
            var told = new ManualResetEvent(false);
            printer.CardSwiped += (sender, e) =>
            {
                lock (heard)
                    heard.Add(Tuple.Create(sender, e.Tracks, Thread.CurrentThread.ManagedThreadId));
                told.Set();
            };
            printer.ArmCardReader();
            Assert.IsTrue(printer.CheckStatus().IsCardReaderArmed, "nothing is asked while armed");
            // The library holds the handler by a pointer only: collected, it would crash here.
            GC.Collect();
            GC.WaitForPendingFinalizers();
            virtualPrinter.Swipe(null, TestCards.Track2);
            Assert.IsTrue(told.WaitOne(10000), "no CardSwiped");
            lock (heard)
            {
                Assert.AreEqual(1, heard.Count);
                Assert.AreSame(printer, heard[0].Item1);
                Assert.AreEqual(CardTracks.Track2, heard[0].Item2);
                Assert.AreNotEqual(Thread.CurrentThread.ManagedThreadId, heard[0].Item3, "the reader's worker");
            }
            // The card waits for this thread, which gets it at once.
            var clock = Stopwatch.StartNew();
            Card card = printer.ReadCard(0);
            Assert.Less(clock.ElapsedMilliseconds, 400);
            Assert.AreEqual(TestCards.Track2, card.Track2);
            Assert.AreEqual("411111******1111", card.MaskedNumber);
            AssertDisarmed();
        }

        [Test]
        public void ThePrintersMembersAreRefusedInItsEvent()
        {
            var refused = new List<Exception>();
            Exception fromOther = null;
            var told = new ManualResetEvent(false);
            using (var otherVirtual = new VirtualPrinter())
            using (var other = new Printer(otherVirtual.Port, VirtualPrinter.TimeoutMs))
            {
                printer.CardSwiped += (sender, e) =>
                {
                    foreach (Action call in new Action[] { () => printer.PrintText("x"), () => printer.ReadCard(0),
                                                           () => printer.Dispose() })
                    {
                        try
                        {
                            call();
                        }
                        catch (Exception x)
                        {
                            refused.Add(x);
                        }
                    }
                    try
                    {
                        other.PrintText("from the first printer's event\n");  // another printer: allowed
                    }
                    catch (Exception x)
                    {
                        fromOther = x;
                    }
                    told.Set();
                    throw new ApplicationException("a handler that throws");
                };
                printer.ArmCardReader();
                virtualPrinter.Swipe(TestCards.Track1, TestCards.Track2);
                Assert.IsTrue(told.WaitOne(10000), "no CardSwiped");
                Assert.AreEqual(3, refused.Count);
                foreach (Exception e in refused)
                    Assert.IsInstanceOf<InvalidOperationException>(e);
                Assert.IsNull(fromOther);
                CollectionAssert.Contains(otherVirtual.LogSince(0, other), "text \"from the first printer's event\" (30 bytes)");
            }
            // The exception thrown in the event went nowhere near the library's thread.
            Card card = printer.ReadCard(10000);
            Assert.AreEqual(CardTracks.Track1 | CardTracks.Track2, card.Tracks);
            AssertDisarmed();
        }

        [TestCase(TestCards.Track1, TestCards.Track2)]
        [TestCase("B4111111111111111^TEST/CARD^2812101000000000000000000", "4111111111111111=28121010000000000000",
                  Description = "a reader that strips the sentinels")]
        public void ReadCardBlocksUntilASwipe(string track1, string track2)
        {
            Thread swiper = InBackground(() => virtualPrinter.Swipe(track1, track2));
            Card card = printer.ReadCard(10000);
            swiper.Join();
            Assert.AreEqual(new object[] { CardKind.Tracks, track1, track2, "" },
                            new object[] { card.Kind, card.Track1, card.Track2, card.Track3 });
            Assert.AreEqual(new[] { "4111111111111111", "TEST/CARD", "2812" },
                            new[] { card.Number, card.Name, card.Expiry });
            AssertDisarmed();
        }

        [Test]
        public void NoCardInTime()
        {
            var clock = Stopwatch.StartNew();
            var e = Assert.Throws<TimeoutException>(() => printer.ReadCard(200));
            Assert.Less(clock.ElapsedMilliseconds, 5000);
            StringAssert.Contains("no card within 200 ms", e.Message);
            AssertDisarmed();
            Assert.Throws<ArgumentOutOfRangeException>(() => printer.ReadCard(-2));
        }

        [Test]
        public void CancelWhenNotArmedDoesNothing()
        {
            printer.CancelCardReading();
            printer.ArmCardReader();
            printer.CancelCardReading();
            AssertDisarmed();
        }

        // profile commands, the swipe, the kind of card, its masked number
        [TestCase(new[] { "msr-type P" }, "swipe-enc --header 10200205 --payload-len 280", CardKind.Enciphered, null,
                  Description = "a reader that enciphers: the record as it came")]
        [TestCase(new[] { "version v3", "msr-option 2" }, "swipe-full '" + TestCards.Track1 + TestCards.Track2 + "'", CardKind.FullTrack,
                  "411111******1111", Description = "a reader that sends whole raw track blocks")]
        public void OtherReaders(string[] profile, string swipe, CardKind kind, string masked)
        {
            printer.Dispose();
            foreach (string line in profile)
                virtualPrinter.Control(line);
            printer = new Printer(virtualPrinter.Port, VirtualPrinter.TimeoutMs);
            InBackground(() =>
            {
                virtualPrinter.WaitArmed();
                virtualPrinter.Control(swipe);
            });
            Card card = printer.ReadCard(10000);
            Assert.AreEqual(kind, card.Kind);
            Assert.AreEqual(masked, card.MaskedNumber);
            if (kind == CardKind.Enciphered)
            {
                Assert.AreEqual(286, card.Record.Length);
                CollectionAssert.AreEqual(new byte[] { 0x01, 0x10, 0x20, 0x02, 0x05 },
                                          new ArraySegment<byte>(card.Record, 0, 5));
            }
            else
            {
                Assert.AreEqual(TestCards.Track1 + TestCards.Track2 + "\n", card.FullTrack);
            }
            // A reader type that arms without a command has no disarming either.
            AssertDisarmed(kind != CardKind.Enciphered);
        }
    }
}
