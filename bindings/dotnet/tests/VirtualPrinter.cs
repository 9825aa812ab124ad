// SPDX-License-Identifier: MIT
// The virtual printer (ZEV_VIRTUAL_PRINTER) on a pseudo-terminal in a fresh directory, driven
// through its control socket, and its decoded log: the other side of every printing test.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Net.Sockets;
using System.Text;
using System.Threading;
using Mono.Unix;
using NUnit.Framework;

namespace Zev.Tests
{
    // Public test data: the Visa test number.
    internal static class TestCards
    {
        internal const string Track1 = "%B4111111111111111^TEST/CARD^2812101000000000000000000?";
        internal const string Track2 = ";4111111111111111=28121010000000000000?";
    }

    // A fixture with a virtual printer of its own, started before its first test and stopped
    // after its last.
    public abstract class WithVirtualPrinter
    {
        internal VirtualPrinter virtualPrinter;

        [TestFixtureSetUp]
        public void StartThePrinter()
        {
            virtualPrinter = new VirtualPrinter();
        }

        [TestFixtureTearDown]
        public void StopThePrinter()
        {
            if (virtualPrinter != null)
                virtualPrinter.Dispose();
        }
    }

    internal sealed class VirtualPrinter : IDisposable
    {
        // A missing reply then costs half a second; a late one is still waited for.
        internal const uint TimeoutMs = 500;

        // DLE EOT 2, answered once everything before it is handled: a sync point in the log.
        private static readonly byte[] SyncQuery = { 0x10, 0x04, 0x02 };
        private static readonly string[] SyncLines = { "DLE EOT 2 off-line status query", "  reply 12" };

        private readonly Process process;
        private readonly string control;
        private readonly string logPath;
        private readonly string capturePath;

        internal VirtualPrinter(params string[] options)
        {
            string program = Environment.GetEnvironmentVariable("ZEV_VIRTUAL_PRINTER");
            if (string.IsNullOrEmpty(program) || !File.Exists(program))
                Assert.Fail("ZEV_VIRTUAL_PRINTER names no virtual printer: " + program);
            Directory = Path.Combine(Path.GetTempPath(), "zev-dotnet-" + Guid.NewGuid().ToString("N"));
            System.IO.Directory.CreateDirectory(Directory);
            string link = Path.Combine(Directory, "COM7");
            control = link + ".ctl";
            logPath = Path.Combine(Directory, "printer.log");
            capturePath = Path.Combine(Directory, "received.bin");
            // The port is the link's path: a name with a '/' is a device as it stands.
            Port = link + ":";
            var arguments = new List<string> { "--link", link, "--control", control, "--log", logPath,
                                               "--capture", capturePath,
                                               "--png", Path.Combine(Directory, "paper.png") };
            arguments.AddRange(options);
            var start = new ProcessStartInfo(program, string.Join(" ", arguments.Select(Quote)))
            {
                UseShellExecute = false,
                // Never written: the printer reads no commands from the runner's input.
                RedirectStandardInput = true,
                // Its word on where it listens, which the tests know already.
                RedirectStandardOutput = true,
            };
            process = Process.Start(start);
            process.OutputDataReceived += (sender, e) => { };
            process.BeginOutputReadLine();
            WaitUntil(() => File.Exists(control) || process.HasExited, "the virtual printer's control socket");
            if (process.HasExited)
                Assert.Fail("the virtual printer did not start (its standard error says why)");
        }

        internal string Directory { get; private set; }

        // The port name that opens this printer.
        internal string Port { get; private set; }

        internal static void WaitUntil(Func<bool> condition, string what, int limitMs = 10000)
        {
            var clock = Stopwatch.StartNew();
            while (!condition())
            {
                if (clock.ElapsedMilliseconds > limitMs)
                    Assert.Fail("gave up waiting for " + what);
                Thread.Sleep(10);
            }
        }

        // Runs one control command and returns its answer; an answer other than "ok ..." fails.
        internal string Control(string line)
        {
            using (var socket = new Socket(AddressFamily.Unix, SocketType.Stream, ProtocolType.IP))
            {
                socket.ReceiveTimeout = 10000;
                socket.Connect(new UnixEndPoint(control));
                socket.Send(Encoding.UTF8.GetBytes(line + "\n"));
                var answer = new StringBuilder();
                var buffer = new byte[4096];
                while (!answer.ToString().EndsWith("\n", StringComparison.Ordinal))
                {
                    int got = socket.Receive(buffer);
                    if (got == 0)
                        break;
                    answer.Append(Encoding.UTF8.GetString(buffer, 0, got));
                }
                string text = answer.ToString().Trim();
                StringAssert.StartsWith("ok", text, line);
                return text;
            }
        }

        // How many bytes the printer has received.
        internal int Received()
        {
            return int.Parse(Control("received").Split(' ')[1]);
        }

        internal string[] LogLines()
        {
            using (var stream = new FileStream(logPath, FileMode.Open, FileAccess.Read, FileShare.ReadWrite))
            using (var reader = new StreamReader(stream, Encoding.UTF8))
                return reader.ReadToEnd().Split(new[] { '\n' }, StringSplitOptions.RemoveEmptyEntries);
        }

        // The log lines after the first count, once the printer has handled all that was sent
        // before: a status query through printer marks the end.
        internal string[] LogSince(int count, Printer printer)
        {
            printer.Raw(SyncQuery, 1);
            WaitUntil(() => LogLines().Skip(count).Reverse().Take(2).Reverse().SequenceEqual(SyncLines), "the log");
            string[] lines = LogLines().Skip(count).ToArray();
            return lines.Take(lines.Length - SyncLines.Length).ToArray();
        }

        // The raster images (GS v 0) among the bytes received from offset on: their dots
        // and how many of them are black. Call LogSince first, so that all has arrived.
        internal void RasterDots(int offset, out int dots, out int black)
        {
            byte[] bytes = File.ReadAllBytes(capturePath);
            dots = black = 0;
            int at = offset;
            while (at + 8 <= bytes.Length)
            {
                if (bytes[at] != 0x1d || bytes[at + 1] != 0x76 || bytes[at + 2] != 0x30)
                {
                    ++at;
                    continue;
                }
                int width = bytes[at + 4] | bytes[at + 5] << 8, height = bytes[at + 6] | bytes[at + 7] << 8;
                at += 8;
                for (int i = 0; i < width * height && at < bytes.Length; ++i, ++at)
                {
                    for (int bit = bytes[at]; bit != 0; bit &= bit - 1)
                        ++black;
                }
                dots += width * 8 * height;
            }
        }

        internal void WaitArmed()
        {
            WaitUntil(() => Control("armed") == "ok armed", "the card reader to be armed");
        }

        // Swipes a card with the given tracks (1, 2, 3 in order; null or "" for none) once the
        // reader is armed.
        internal void Swipe(params string[] tracks)
        {
            WaitArmed();
            var words = new StringBuilder("swipe");
            for (int n = 0; n < tracks.Length; ++n)
            {
                if (!string.IsNullOrEmpty(tracks[n]))
                    words.Append(" --track" + (n + 1) + " '" + tracks[n] + "'");
            }
            Control(words.ToString());
        }

        // Back to a ready printer with the default profile.
        internal void Reset()
        {
            foreach (string line in new[] { "cover closed", "paper ok", "error off", "battery 5",
                                            "silent off", "version v1", "msr-type 0", "msr-option 0" })
                Control(line);
        }

        public void Dispose()
        {
            if (!process.HasExited)
            {
                Mono.Unix.Native.Syscall.kill(process.Id, Mono.Unix.Native.Signum.SIGTERM);
                if (!process.WaitForExit(10000))
                    process.Kill();
            }
            process.Dispose();
            System.IO.Directory.Delete(Directory, true);
        }

        private static string Quote(string argument)
        {
            return "\"" + argument.Replace("\\", "\\\\").Replace("\"", "\\\"") + "\"";
        }
    }
}
