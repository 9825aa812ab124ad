// SPDX-License-Identifier: MIT
// Strings to and from the zero-terminated UTF-8 of the library's interface.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Zev
{
    internal static class Utf8
    {
        // The string as UTF-8 with its terminator. A NUL inside would end the text early in
        // the library, so it is refused rather than cut off; lone surrogates become U+FFFD.
        internal static byte[] Encode(string text, string parameter)
        {
            if (text == null)
                throw new ArgumentNullException(parameter);
            if (text.IndexOf('\0') >= 0)
                throw new ArgumentException("must not contain a NUL character", parameter);
            byte[] bytes = new byte[Encoding.UTF8.GetByteCount(text) + 1];
            Encoding.UTF8.GetBytes(text, 0, text.Length, bytes, 0);
            return bytes;
        }

        // The bytes with a terminator added; a NUL inside is refused as in Encode.
        internal static byte[] Terminate(byte[] data, string parameter)
        {
            if (data == null)
                throw new ArgumentNullException(parameter);
            if (Array.IndexOf(data, (byte)0) >= 0)
                throw new ArgumentException("must not contain a NUL byte", parameter);
            byte[] terminated = new byte[data.Length + 1];
            Buffer.BlockCopy(data, 0, terminated, 0, data.Length);
            return terminated;
        }

        // The zero-terminated UTF-8 text at a pointer the library returned; null for null.
        internal static string Decode(IntPtr text)
        {
            if (text == IntPtr.Zero)
                return null;
            int length = 0;
            while (Marshal.ReadByte(text, length) != 0)
                ++length;
            byte[] bytes = new byte[length];
            Marshal.Copy(text, bytes, 0, length);
            return Encoding.UTF8.GetString(bytes);
        }
    }
}
