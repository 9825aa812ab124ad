// SPDX-License-Identifier: MIT
// The functions of zev.h that the binding calls, declared for P/Invoke, and the safe handle
// that owns one zev_printer* from zev_open to zev_close.
using System;
using System.Runtime.InteropServices;

namespace Zev
{
    // Every export is __cdecl (ZEV_CALL) with an undecorated name, on x86 as on x64. Strings
    // go in as zero-terminated UTF-8 byte arrays (Utf8.Encode) and come back as pointers that
    // Utf8.Decode reads; int32_t is int, uint32_t uint, pointers IntPtr, on 32 and 64 bits.
    internal static class NativeMethods
    {
        // ZEV.dll on Windows (the loader adds ".dll" and ignores case); libzev.so.1 on Linux,
        // through Zev.Net.dll.config on mono and LibraryResolver on .NET Core 3 and later.
        internal const string Library = "zev";

        // zev_card_handler: called on the printer's card reader worker when a card is stored.
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        internal delegate void CardHandler(IntPtr printer, uint tracks, IntPtr context);

        [DllImport(Library, EntryPoint = "zev_open", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int Open(byte[] port, uint timeoutMs, out PrinterHandle printer);

        [DllImport(Library, EntryPoint = "zev_close", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int Close(IntPtr printer);

        [DllImport(Library, EntryPoint = "zev_error_message", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr ErrorMessage(PrinterHandle printer);

        // With a null handle: the calling thread's last failed call without a printer
        // (zev_open, zev_image_check).
        [DllImport(Library, EntryPoint = "zev_error_message", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr ThreadErrorMessage(IntPtr noPrinter);

        [DllImport(Library, EntryPoint = "zev_device_path", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr DevicePath(PrinterHandle printer);

        [DllImport(Library, EntryPoint = "zev_version", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern IntPtr Version();

        [DllImport(Library, EntryPoint = "zev_print_text", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int PrintText(PrinterHandle printer, byte[] text, int align, int attributes, int size);

        [DllImport(Library, EntryPoint = "zev_set_code_table", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int SetCodeTable(PrinterHandle printer, int table);

        [DllImport(Library, EntryPoint = "zev_get_code_table", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int GetCodeTable(PrinterHandle printer, out int table);

        [DllImport(Library, EntryPoint = "zev_set_international_set", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int SetInternationalSet(PrinterHandle printer, int set);

        [DllImport(Library, EntryPoint = "zev_get_international_set", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int GetInternationalSet(PrinterHandle printer, out int set);

        [DllImport(Library, EntryPoint = "zev_line_feed", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int LineFeed(PrinterHandle printer, int lines);

        [DllImport(Library, EntryPoint = "zev_next_position", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int NextPosition(PrinterHandle printer);

        [DllImport(Library, EntryPoint = "zev_print_image", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int PrintImage(PrinterHandle printer, byte[] path, int width, int align, int dither);

        [DllImport(Library, EntryPoint = "zev_image_check", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int ImageCheck(byte[] path);

        [DllImport(Library, EntryPoint = "zev_print_barcode", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int PrintBarcode(PrinterHandle printer, byte[] data, int symbology, int height, int width, int align, int hri);

        [DllImport(Library, EntryPoint = "zev_status", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int Status(PrinterHandle printer, out int state, out int battery);

        [DllImport(Library, EntryPoint = "zev_get_state", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int GetState(PrinterHandle printer, out int state, out int battery);

        [DllImport(Library, EntryPoint = "zev_raw", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int Raw(PrinterHandle printer, byte[] command, uint length, byte[] reply, ref uint replyLength);

        [DllImport(Library, EntryPoint = "zev_card_arm", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int CardArm(PrinterHandle printer);

        [DllImport(Library, EntryPoint = "zev_card_cancel", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int CardCancel(PrinterHandle printer);

        [DllImport(Library, EntryPoint = "zev_card_read_tracks", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int CardReadTracks(PrinterHandle printer, byte[] track1, byte[] track2, byte[] track3);

        [DllImport(Library, EntryPoint = "zev_card_read_full_track", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int CardReadFullTrack(PrinterHandle printer, byte[] buffer, uint length);

        [DllImport(Library, EntryPoint = "zev_card_set_handler", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int CardSetHandler(PrinterHandle printer, CardHandler handler, IntPtr context);

        [DllImport(Library, EntryPoint = "zev_card_set_window_message", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int CardSetWindowMessage(PrinterHandle printer, uint message);

        [DllImport(Library, EntryPoint = "zev_card_get_window_message", CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        internal static extern int CardGetWindowMessage(PrinterHandle printer, out uint message);
    }

    // The zev_printer* of one open printer. The runtime counts the calls that use it, so that
    // a Dispose during a call on another thread closes the printer once that call is over,
    // and the finalizer closes a printer that was never disposed.
    internal sealed class PrinterHandle : SafeHandle
    {
        // The card handler the library holds a pointer to: alive as long as the handle is,
        // even while the handle waits for its finalizer, and dropped only once zev_close has
        // ended the card reader's worker.
        internal NativeMethods.CardHandler CardHandler;

        public PrinterHandle() : base(IntPtr.Zero, true)
        {
        }

        public override bool IsInvalid
        {
            get { return handle == IntPtr.Zero; }
        }

        protected override bool ReleaseHandle()
        {
            // zev_close disarms an armed card reader, on the printer too.
            bool closed = NativeMethods.Close(handle) == 0;
            CardHandler = null;
            return closed;
        }
    }
}
