// SPDX-License-Identifier: MIT
// The printer's state and battery digit, as a status check leaves them.
namespace Zev
{
    /// <summary>The printer's state and its battery digit (0 to 9).</summary>
    public struct PrinterStatus
    {
        public PrinterStatus(PrinterState state, int battery) : this()
        {
            State = state;
            Battery = battery;
        }

        public PrinterState State { get; private set; }

        /// <summary>The battery digit of the last good status check, 0 to 9.</summary>
        public int Battery { get; private set; }

        public bool IsReady
        {
            get { return State == PrinterState.Ready; }
        }

        /// <summary>The card reader is armed: no status was asked of the printer.</summary>
        public bool IsCardReaderArmed
        {
            get { return State == PrinterState.MsrArmed; }
        }

        public override string ToString()
        {
            return State + ", battery " + Battery;
        }
    }
}
