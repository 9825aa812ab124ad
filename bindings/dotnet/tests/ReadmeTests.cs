// SPDX-License-Identifier: MIT
// The README's receipt (ZEV_README_RECEIPT, compiled from README.md as it stands), run as a
// program of its own against the virtual printer and against a missing device.
using System;
using System.Diagnostics;
using System.IO;
using System.Linq;
using NUnit.Framework;

namespace Zev.Tests
{
    [TestFixture]
    public class ReadmeTests
    {
        // Runs the receipt program on a port: its exit code and its standard error.
        private static Tuple<int, string> RunReceipt(string port)
        {
            string program = Environment.GetEnvironmentVariable("ZEV_README_RECEIPT");
            Assert.IsTrue(program != null && File.Exists(program), "ZEV_README_RECEIPT names no program: " + program);
            var start = new ProcessStartInfo("mono", "\"" + program + "\" \"" + port + "\"")
            {
                UseShellExecute = false,
                RedirectStandardError = true,
            };
            using (Process process = Process.Start(start))
            {
                string errors = process.StandardError.ReadToEnd();
                Assert.IsTrue(process.WaitForExit(30000), "the receipt program still runs");
                return Tuple.Create(process.ExitCode, errors);
            }
        }

        [Test]
        public void TheReceiptPrints()
        {
            using (var virtualPrinter = new VirtualPrinter())
            {
                Tuple<int, string> run = RunReceipt(virtualPrinter.Port);
                Assert.AreEqual(0, run.Item1, run.Item2);
                using (var printer = new Printer(virtualPrinter.Port, VirtualPrinter.TimeoutMs))
                {
                    string[] log = virtualPrinter.LogSince(0, printer);
                    string[] texts = log.Where(l => l.StartsWith("text ", StringComparison.Ordinal)).ToArray();
                    CollectionAssert.AreEqual(new[]
                    {
                        "text \"CAFE ZEV\" (8 bytes)", "text \"Espresso            2.40\" (24 bytes)",
                        "text \"Croissant           1.90\" (24 bytes)", "text \"Total               4.30\" (24 bytes)",
                    }, texts, string.Join("\n", log));
                    int barcode = Array.FindIndex(log, l => l.StartsWith("GS k CODE128", StringComparison.Ordinal));
                    Assert.IsTrue(barcode >= 0 && Array.IndexOf(log, "LF x 3", barcode) > barcode, string.Join("\n", log));
                }
            }
        }

        [Test]
        public void AMissingPrinterIsExplained()
        {
            string device = Path.Combine(Path.GetTempPath(), "zev-dotnet-" + Guid.NewGuid().ToString("N"));
            Tuple<int, string> run = RunReceipt(device + ":");
            Assert.AreEqual(1, run.Item1, run.Item2);
            StringAssert.Contains("cannot open the printer on " + device, run.Item2);
        }
    }
}
