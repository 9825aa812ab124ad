// SPDX-License-Identifier: MIT
// Zev.Printer: one printer handle of the library as a .NET object, its calls turned into
// methods that throw PrinterException with the library's message, and its card handler into
// the CardSwiped event.
using System;
using System.Threading;

namespace Zev
{
    /// <summary>The printer on a port, open from construction to Dispose. Each Printer is a
    /// printer handle of its own: several may be open at once on different ports, and a
    /// Printer may be used from several threads (the library takes their calls in turn).
    /// Dispose it (a using block); one that is collected undisposed is closed by its
    /// finalizer.</summary>
    public sealed class Printer : IDisposable
    {
        /// <summary>The print width in dots.</summary>
        public const int PrintWidth = 384;
        /// <summary>PrintImage's width for the print width.</summary>
        public const int BitmapFullWidth = -1;
        /// <summary>PrintImage's width for the image's own (at most the print width).</summary>
        public const int BitmapOwnWidth = -2;

        // The sizes of the library's buffers.
        internal const int TrackSize = 200;
        internal const int FullTrackSize = 600;
        internal const int EncipheredRecordSize = 286;
        internal const int RawReplyMax = 1024;
        internal const int TrackTextSize = 401;

        // A reader that sends full tracks tells of no card: its store is polled this often.
        private const int FullTrackPollMs = 100;

        // The printer whose card reader's worker this is, while it raises CardSwiped.
        [ThreadStatic] private static Printer raisingCardEvent;

        private readonly PrinterHandle handle;

        static Printer()
        {
            LibraryResolver.Install();
        }

        /// <summary>Opens the printer on a port ("COM1:", "BTC2:115200", "/dev/ttyUSB0:";
        /// ZEV_PORT_&lt;NAME&gt; names the device of a name) and runs the opening handshake.
        /// timeoutMs is the read time-out.</summary>
        /// <exception cref="PrinterException">The port did not open (NoPrinter), is open
        /// already (AlreadyOpen), or no printer answered (Write, Reply); the message says
        /// why and what to try.</exception>
        public Printer(string port, uint timeoutMs = 1000)
        {
            byte[] name = Utf8.Encode(port, "port");
            PrinterHandle opened;
            int result = NativeMethods.Open(name, timeoutMs, out opened);
            if (result != 0)
            {
                // The message of this thread's failed open, read before anything else fails.
                string message = Utf8.Decode(NativeMethods.ThreadErrorMessage(IntPtr.Zero));
                opened.Dispose();
                throw new PrinterException((Result)result, message);
            }
            handle = opened;
            Port = port;
            // The library holds only a pointer to the handler: the handle keeps the delegate.
            NativeMethods.CardHandler handler = OnCardStored;
            handle.CardHandler = handler;
            int registered = NativeMethods.CardSetHandler(handle, handler, IntPtr.Zero);
            if (registered != 0)
            {
                handle.Dispose();
                throw new PrinterException((Result)registered, "the card handler could not be set");
            }
        }

        /// <summary>The port name the printer was opened with.</summary>
        public string Port { get; private set; }

        /// <summary>The device the port name opened ("/dev/ttyUSB0", "\\.\COM3").</summary>
        public string DevicePath
        {
            get
            {
                Enter();
                return Utf8.Decode(NativeMethods.DevicePath(handle));
            }
        }

        /// <summary>The library's version, "1.0.0".</summary>
        public static string LibraryVersion
        {
            get { return Utf8.Decode(NativeMethods.Version()); }
        }

        /// <summary>Closes the printer: disarms an armed card reader, on the printer too, and
        /// closes the port. A call in progress on another thread finishes first. A second
        /// Dispose does nothing. Not from the CardSwiped event.</summary>
        public void Dispose()
        {
            RefuseInOwnCardEvent();
            handle.Dispose();
        }

        // ---- printing -----------------------------------------------------------------------

        /// <summary>Prints text; no line feed is added ("\n" ends a line). The library
        /// converts it into the code table's code page ('?' for what it lacks) and sends
        /// every control character but LF, CR and HT as '?'.</summary>
        /// <exception cref="PrinterException">NotReady (the message says why: the cover,
        /// the paper, the card reader), Write.</exception>
        public void PrintText(string text, Alignment align = Alignment.Left,
                              TextAttributes attributes = 0, TextSize size = TextSize.Normal)
        {
            byte[] bytes = Utf8.Encode(text, "text");
            Enter();
            Check(NativeMethods.PrintText(handle, bytes, (int)align, (int)attributes, (int)size));
        }

        /// <summary>The code table of the texts printed from now on.</summary>
        public CodeTable CodeTable
        {
            get { return (CodeTable)Get(NativeMethods.GetCodeTable); }
            set { Set(NativeMethods.SetCodeTable, (int)value); }
        }

        /// <summary>The international character set of the texts printed from now on.</summary>
        public InternationalSet InternationalSet
        {
            get { return (InternationalSet)Get(NativeMethods.GetInternationalSet); }
            set { Set(NativeMethods.SetInternationalSet, (int)value); }
        }

        /// <summary>Feeds lines of paper, 0 or more.</summary>
        public void LineFeed(int lines = 1)
        {
            Enter();
            Check(NativeMethods.LineFeed(handle, lines));
        }

        /// <summary>Feeds to the next print position (a form feed).</summary>
        public void NextPosition()
        {
            Enter();
            Check(NativeMethods.NextPosition(handle));
        }

        /// <summary>Prints a PNG, JPEG, GIF (its first frame) or BMP file, told by its contents:
        /// scaled to width dots across (1 to PrintWidth; BitmapFullWidth the print width,
        /// BitmapOwnWidth its own, at most the print width), its height in proportion,
        /// transparency on white, dithered as dither says. The whole raster is made before
        /// anything is sent: a file that breaks off prints nothing.</summary>
        /// <exception cref="PrinterException">BitmapLoad (no such file), ImageFormat,
        /// ImageTruncated, ImageTooLarge (the message names the limit), ImageUnreadable,
        /// Raster, NotReady, Write; the message names the file and why.</exception>
        public void PrintImage(string path, int width = BitmapFullWidth, Alignment align = Alignment.Left,
                               Dither dither = Dither.FloydSteinberg)
        {
            byte[] name = Utf8.Encode(path, "path");
            Enter();
            Check(NativeMethods.PrintImage(handle, name, width, (int)align, (int)dither));
        }

        /// <summary>Checks an image file as PrintImage would find it, without a printer and
        /// without decoding it (its format, its headers against the limits): for a job that
        /// checks its pictures before it opens the printer.</summary>
        /// <exception cref="PrinterException">The result PrintImage would give, with the
        /// library's words.</exception>
        public static void CheckImage(string path)
        {
            byte[] name = Utf8.Encode(path, "path");
            int result = NativeMethods.ImageCheck(name);
            if (result != 0)
                throw new PrinterException((Result)result, Utf8.Decode(NativeMethods.ThreadErrorMessage(IntPtr.Zero)));
        }

        /// <summary>Prints a barcode or a two-dimensional symbol of data given as text (sent
        /// as UTF-8). height (dots) and hri are for linear codes; width is the module width
        /// or size in the range the symbology takes.</summary>
        /// <exception cref="PrinterException">Barcode: the data or the symbology is not
        /// acceptable (nothing was sent); NotReady, Write.</exception>
        public void PrintBarcode(string data, Symbology symbology, int height = 80, int width = 3,
                                 Alignment align = Alignment.Left, HriPosition hri = HriPosition.Below)
        {
            SendBarcode(Utf8.Encode(data, "data"), symbology, height, width, align, hri);
        }

        /// <summary>Prints a barcode of data given as bytes, sent as they are.</summary>
        public void PrintBarcode(byte[] data, Symbology symbology, int height = 80, int width = 3,
                                 Alignment align = Alignment.Left, HriPosition hri = HriPosition.Below)
        {
            SendBarcode(Utf8.Terminate(data, "data"), symbology, height, width, align, hri);
        }

        private void SendBarcode(byte[] data, Symbology symbology, int height, int width,
                                 Alignment align, HriPosition hri)
        {
            Enter();
            Check(NativeMethods.PrintBarcode(handle, data, (int)symbology, height, width, (int)align,
                                             (int)hri));
        }

        // ---- status and raw bytes -----------------------------------------------------------

        /// <summary>Asks the printer for its state and battery. A check that finds the printer
        /// ready lets printing resume after a condition has cleared. While the card reader is
        /// armed nothing is asked: the status says so (IsCardReaderArmed).</summary>
        /// <exception cref="PrinterException">Write, Reply.</exception>
        public PrinterStatus CheckStatus()
        {
            Enter();
            int state, battery;
            int result = NativeMethods.Status(handle, out state, out battery);
            if (result != (int)Result.MsrArmed)
                Check(result);
            return new PrinterStatus((PrinterState)state, battery);
        }

        /// <summary>The state and battery digit the last exchange left, without asking.</summary>
        public PrinterStatus LastStatus
        {
            get
            {
                Enter();
                int state, battery;
                Check(NativeMethods.GetState(handle, out state, out battery));
                return new PrinterStatus((PrinterState)state, battery);
            }
        }

        /// <summary>Sends bytes unchanged and returns up to replyLength bytes (0 to 1024) of the
        /// printer's answer: fewer when it sent fewer, which is no error.</summary>
        /// <exception cref="PrinterException">MsrArmed, Write.</exception>
        public byte[] Raw(byte[] command, int replyLength = 0)
        {
            if (command == null)
                throw new ArgumentNullException("command");
            Arguments.InRange(replyLength, 0, RawReplyMax, "replyLength", "0 to 1024 bytes");
            byte[] reply = new byte[Math.Max(replyLength, 1)];
            uint count = (uint)replyLength;
            Enter();
            Check(NativeMethods.Raw(handle, command, (uint)command.Length, reply, ref count));
            byte[] answer = new byte[Math.Min((int)count, replyLength)];
            Buffer.BlockCopy(reply, 0, answer, 0, answer.Length);
            return answer;
        }

        // ---- the card reader ----------------------------------------------------------------

        /// <summary>Raised on the card reader's worker thread when the armed reader has stored
        /// a card (a reader that sends full tracks raises none). Do little there: note the
        /// card and fetch it with ReadCard from your own thread, where it returns at once.
        /// The printer's members called from its event throw InvalidOperationException: its
        /// worker cannot wait for it (other printers' members may be called). An exception the event throws is written to
        /// the standard error and dropped.</summary>
        public event EventHandler<CardEventArgs> CardSwiped;

        /// <summary>Arms the card reader and returns at once; printing is refused (NotReady)
        /// until the card is fetched with ReadCard or the reading cancelled.</summary>
        /// <exception cref="PrinterException">MsrNotOffered, Write, NotReady.</exception>
        public void ArmCardReader()
        {
            Enter();
            Check(NativeMethods.CardArm(handle));
        }

        /// <summary>Disarms the card reader; nothing happens when it is not armed. A card
        /// stored already stays to be fetched.</summary>
        public void CancelCardReading()
        {
            Enter();
            int result = NativeMethods.CardCancel(handle);
            if (result != (int)Result.MsrNotArmed)
                Check(result);
        }

        /// <summary>Waits up to timeoutMs milliseconds (Timeout.Infinite: no limit) for a
        /// swiped card and returns it. Arms the reader unless it is armed, fetches the card
        /// and disarms the reader, which also lets printing go on. The wait ends within
        /// half a second of the time-out.</summary>
        /// <exception cref="TimeoutException">No card came in time (the reader is
        /// disarmed).</exception>
        /// <exception cref="PrinterException">The reader could not be armed or the card
        /// not fetched.</exception>
        public Card ReadCard(int timeoutMs = 30000)
        {
            Arguments.InRange(timeoutMs, Timeout.Infinite, int.MaxValue, "timeoutMs", "0 or more, or Timeout.Infinite");
            Enter();
            int started = Environment.TickCount;
            if (LastStatus.State != PrinterState.MsrArmed)
                Check(NativeMethods.CardArm(handle));
            Card card;
            try
            {
                card = WaitForCard(started, timeoutMs);
            }
            catch
            {
                CancelAfterWaiting();
                throw;
            }
            if (card != null)
            {
                // Handing out plain tracks ends the armed state; an enciphered record or a full
                // track leaves the reader armed, and printing refused, until it is disarmed. The
                // card is the caller's even when the disarming fails: the next call says why.
                if (LastStatus.State == PrinterState.MsrArmed)
                    NativeMethods.CardCancel(handle);
                return card;
            }
            CancelAfterWaiting();
            throw new TimeoutException("no card within " + timeoutMs + " ms");
        }

        // Disarms the reader after a wait that brought no card; a printer disposed meanwhile
        // has been disarmed by its close.
        private void CancelAfterWaiting()
        {
            try
            {
                NativeMethods.CardCancel(handle);
            }
            catch (ObjectDisposedException)
            {
            }
        }

        /// <summary>On Windows, the window message posted to all top-level windows when a card
        /// has been stored (wParam the tracks, lParam 10); 0, the default, posts none. Other
        /// systems keep the number and post nothing.</summary>
        public uint CardWindowMessage
        {
            get
            {
                Enter();
                uint message;
                Check(NativeMethods.CardGetWindowMessage(handle, out message));
                return message;
            }
            set
            {
                Enter();
                Check(NativeMethods.CardSetWindowMessage(handle, value));
            }
        }

        // The card, or null when the time ran out first.
        private Card WaitForCard(int started, int timeoutMs)
        {
            byte[] track1 = new byte[EncipheredRecordSize];
            byte[] track2 = new byte[TrackSize];
            byte[] track3 = new byte[TrackSize];
            try
            {
                while (true)
                {
                    // Each fetch waits up to 500 ms for the card.
                    int result = NativeMethods.CardReadTracks(handle, track1, track2, track3);
                    if (result == 0)
                        return TracksCard(track1, track2, track3);
                    if (result == (int)Result.MsrNotOffered)
                        return WaitForFullTrack(started, timeoutMs);
                    if (result != (int)Result.MsrNoData)
                        Check(result);
                    if (TimeIsUp(started, timeoutMs))
                        return null;
                }
            }
            finally
            {
                Array.Clear(track1, 0, track1.Length);
                Array.Clear(track2, 0, track2.Length);
                Array.Clear(track3, 0, track3.Length);
            }
        }

        // A reader that sends full tracks: its store is polled until the text is there.
        private Card WaitForFullTrack(int started, int timeoutMs)
        {
            byte[] buffer = new byte[FullTrackSize];
            try
            {
                while (true)
                {
                    int result = NativeMethods.CardReadFullTrack(handle, buffer, (uint)buffer.Length);
                    if (result == 0)
                        return Card.FromFullTrack(Latin1(buffer));
                    if (result != (int)Result.MsrNoData)
                        Check(result);
                    if (TimeIsUp(started, timeoutMs))
                        return null;
                    Thread.Sleep(FullTrackPollMs);
                }
            }
            finally
            {
                Array.Clear(buffer, 0, buffer.Length);
            }
        }

        private static Card TracksCard(byte[] track1, byte[] track2, byte[] track3)
        {
            // An enciphering reader's record starts with 01; tracks are printable text.
            if (track1[0] == 0x01)
                return Card.FromRecord(track1);
            return new Card(Latin1(track1), Latin1(track2), Latin1(track3));
        }

        // Track bytes up to their terminator, each byte one character.
        private static string Latin1(byte[] bytes)
        {
            int length = Array.IndexOf(bytes, (byte)0);
            char[] text = new char[length < 0 ? bytes.Length : length];
            for (int i = 0; i < text.Length; ++i)
                text[i] = (char)bytes[i];
            return new string(text);
        }

        private static bool TimeIsUp(int started, int timeoutMs)
        {
            return timeoutMs != Timeout.Infinite && unchecked(Environment.TickCount - started) >= timeoutMs;
        }

        // The library's card handler, on the reader's worker. No exception may leave it into
        // the library's thread.
        private void OnCardStored(IntPtr printer, uint tracks, IntPtr context)
        {
            EventHandler<CardEventArgs> listeners = CardSwiped;
            if (listeners == null)
                return;
            raisingCardEvent = this;
            try
            {
                listeners(this, new CardEventArgs((CardTracks)tracks));
            }
            catch (Exception e)
            {
                Console.Error.WriteLine("Zev.Printer.CardSwiped: an event handler threw: " + e);
            }
            finally
            {
                raisingCardEvent = null;
            }
        }

        // ---- inside ---------------------------------------------------------------------------

        // Refuses calls from the printer's own card event and on a disposed printer.
        private void Enter()
        {
            RefuseInOwnCardEvent();
            if (handle.IsClosed)
                throw new ObjectDisposedException("Zev.Printer", "the printer on " + Port + " is closed");
        }

        private void RefuseInOwnCardEvent()
        {
            if (raisingCardEvent == this)
                throw new InvalidOperationException(
                    "the printer on " + Port + " cannot be called from its CardSwiped event: it " +
                    "runs on the printer's card reader worker, which cannot wait for the printer; " +
                    "fetch the card with ReadCard from your own thread");
        }

        private delegate int Getter(PrinterHandle printer, out int value);

        // A setting's value, read by getter; the setting changed by setter.
        private int Get(Getter getter)
        {
            Enter();
            int value;
            Check(getter(handle, out value));
            return value;
        }

        private void Set(Func<PrinterHandle, int, int> setter, int value)
        {
            Enter();
            Check(setter(handle, value));
        }

        // Throws the exception of a failed call, with the library's message about it.
        private void Check(int result)
        {
            if (result == 0)
                return;
            string message = null;
            try
            {
                message = Utf8.Decode(NativeMethods.ErrorMessage(handle));
            }
            catch (ObjectDisposedException)
            {
                // Closed meanwhile on another thread: the result alone remains.
            }
            throw new PrinterException((Result)result, message);
        }
    }
}
