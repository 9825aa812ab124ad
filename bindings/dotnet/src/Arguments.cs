// SPDX-License-Identifier: MIT
// The range checks of the arguments the binding computes itself (sizes, levels, lengths).
using System;

namespace Zev
{
    internal static class Arguments
    {
        // Refuses a value outside low to high, with what it should be.
        internal static void InRange(int value, int low, int high, string name, string expected)
        {
            if (value < low || value > high)
                throw new ArgumentOutOfRangeException(name, value, expected);
        }
    }
}
