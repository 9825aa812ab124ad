// SPDX-License-Identifier: MIT
// Opening and closing: the library's words for a port that does not open, one port held
// once, Dispose and the finalizer, a Dispose while another thread waits, and two printers.
using System;
using System.IO;
using System.Threading;
using NUnit.Framework;

namespace Zev.Tests
{
    [TestFixture]
    public class LifetimeTests : WithVirtualPrinter
    {
        [Test]
        public void AMissingDeviceIsNamedInTheMessage()
        {
            string device = Path.Combine(virtualPrinter.Directory, "no-such-tty");
            var e = Assert.Throws<PrinterException>(() => new Printer(device + ":", VirtualPrinter.TimeoutMs));
            Assert.AreEqual(Result.NoPrinter, e.Result);
            StringAssert.Contains(device, e.Message);
            StringAssert.Contains("no such device", e.Message);
        }

        [Test]
        public void AMappedPortNameIsNamedInTheMessage()
        {
            string device = Path.Combine(virtualPrinter.Directory, "gone");
            Environment.SetEnvironmentVariable("ZEV_PORT_COM9", device);
            try
            {
                var e = Assert.Throws<PrinterException>(() => new Printer("COM9:"));
                Assert.AreEqual(Result.NoPrinter, e.Result);
                StringAssert.Contains("COM9: (" + device + ")", e.Message);
                StringAssert.Contains("ZEV_PORT_COM9", e.Message);
            }
            finally
            {
                Environment.SetEnvironmentVariable("ZEV_PORT_COM9", null);
            }
        }

        [TestCase(null, typeof(ArgumentNullException))]
        [TestCase("COM1:\0", typeof(ArgumentException))]
        public void PortNamesRefusedBeforeTheLibrary(string port, Type refused)
        {
            Assert.Throws(refused, () => new Printer(port));
        }

        [Test]
        public void APortIsHeldOnceUntilDisposed()
        {
            using (var first = new Printer(virtualPrinter.Port, VirtualPrinter.TimeoutMs))
            {
                var e = Assert.Throws<PrinterException>(() => new Printer(virtualPrinter.Port, VirtualPrinter.TimeoutMs));
                Assert.AreEqual(Result.AlreadyOpen, e.Result);
                StringAssert.Contains(virtualPrinter.Port, e.Message);
                first.PrintText("the first still prints\n");
            }
            using (var again = new Printer(virtualPrinter.Port, VirtualPrinter.TimeoutMs))
                again.PrintText("and the port is free again\n");
        }

        [Test]
        public void ADisposedPrinterRefusesCalls()
        {
            var printer = new Printer(virtualPrinter.Port, VirtualPrinter.TimeoutMs);
            printer.Dispose();
            printer.Dispose();
            Assert.Throws<ObjectDisposedException>(() => printer.PrintText("x"));
            Assert.Throws<ObjectDisposedException>(() => printer.CheckStatus());
            Assert.Throws<ObjectDisposedException>(() => printer.ReadCard(0));
        }

        // Opens a printer and drops it, on a thread of its own: mono scans stacks
        // conservatively, and a reference left in this thread's frames would keep it.
        private void OpenAndDrop(bool armed)
        {
            var opener = new Thread(() =>
            {
                var printer = new Printer(virtualPrinter.Port, VirtualPrinter.TimeoutMs);
                printer.CardSwiped += (sender, e) => { };
                if (armed)
                    printer.ArmCardReader();
            });
            opener.Start();
            opener.Join();
        }

        [TestCase(false)]
        [TestCase(true, Description = "with its card reader armed and its handler registered")]
        public void TheFinalizerClosesAPrinterNeverDisposed(bool armed)
        {
            OpenAndDrop(armed);
            for (int i = 0; i < 2; ++i)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
            }
            using (var again = new Printer(virtualPrinter.Port, VirtualPrinter.TimeoutMs))
                again.PrintText("reopened after the finalizer\n");
            Assert.AreEqual("ok not armed", virtualPrinter.Control("armed"));
        }

        [Test]
        public void DisposeWhileAnotherThreadWaitsForACard()
        {
            var printer = new Printer(virtualPrinter.Port, VirtualPrinter.TimeoutMs);
            Exception ended = null;
            var reader = new Thread(() =>
            {
                try
                {
                    printer.ReadCard(Timeout.Infinite);
                }
                catch (Exception e)
                {
                    ended = e;
                }
            });
            reader.Start();
            virtualPrinter.WaitArmed();
            printer.Dispose();
            Assert.IsTrue(reader.Join(10000), "ReadCard still waits");
            Assert.IsInstanceOf<ObjectDisposedException>(ended);
            using (var again = new Printer(virtualPrinter.Port, VirtualPrinter.TimeoutMs))
                again.PrintText("closed and reopened\n");
        }

        [Test]
        public void TwoPrintersAtOnce()
        {
            using (var second = new VirtualPrinter())
            using (var a = new Printer(virtualPrinter.Port, VirtualPrinter.TimeoutMs))
            using (var b = new Printer(second.Port, VirtualPrinter.TimeoutMs))
            {
                int startA = virtualPrinter.LogLines().Length, startB = second.LogLines().Length;
                var other = new Thread(() => b.PrintText("to B\n"));
                other.Start();
                a.PrintText("to A\n");
                other.Join();
                CollectionAssert.Contains(virtualPrinter.LogSince(startA, a), "text \"to A\" (4 bytes)");
                CollectionAssert.DoesNotContain(virtualPrinter.LogSince(startA, a), "text \"to B\" (4 bytes)");
                CollectionAssert.Contains(second.LogSince(startB, b), "text \"to B\" (4 bytes)");
            }
        }
    }
}
