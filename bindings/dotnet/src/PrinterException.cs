// SPDX-License-Identifier: MIT
// The exception a failed call of the library becomes: its result and the library's own words.
using System;

namespace Zev
{
    /// <summary>A call of the library failed. <see cref="Result"/> is what it returned; the
    /// message is the library's line about it (zev_error_message): what failed, the port and
    /// its device, the system's error where there is one, and what to try.</summary>
    public class PrinterException : Exception
    {
        public PrinterException(Result result, string message)
            : base(string.IsNullOrEmpty(message) ? "the library answered " + (int)result : message)
        {
            Result = result;
        }

        /// <summary>The result code the library returned.</summary>
        public Result Result { get; private set; }
    }
}
