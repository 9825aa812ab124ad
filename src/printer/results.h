// SPDX-License-Identifier: MIT
// The result codes and printer state values, named once. They stay plain numbers at the
// interface.
#pragma once

#include <cstdint>

namespace zev {

// Result codes.
constexpr int32_t kOk = 0;
constexpr int32_t kMsrArmed = 8;          // card reader armed; nothing exchanged
constexpr int32_t kNotReady = 32;         // printer state not 0; nothing sent
constexpr int32_t kNoPrinterState = 64;   // GetStat with no printer open
constexpr int32_t kNoPrinter = 101;       // no printer open; the port failed to open
constexpr int32_t kAlreadyOpen = 102;     // a printer is open, or no memory for one
constexpr int32_t kMsrNotOffered = 107;   // the card reader does not offer the operation
constexpr int32_t kMsrNoBuffer = 109;     // enciphered record waiting, no buffer given
constexpr int32_t kWriteFailed = 300;     // fewer bytes went out than were to be sent
constexpr int32_t kReplyFailed = 301;     // the reply was missing, short or wrong
constexpr int32_t kBitmapLoadFailed = 400;
constexpr int32_t kRasterFailed = 401;
// Images (PrintBitmap gives kImageTooLarge too, for a BMP beyond the reader's limits).
constexpr int32_t kImageUnknownFormat = 402;  // not a PNG, JPEG, GIF or BMP by its contents
constexpr int32_t kImageTruncated = 403;      // ends early, or its image data is corrupt
constexpr int32_t kImageTooLarge = 404;       // beyond a limit of decoding or printing
constexpr int32_t kImageUnreadable = 405;     // cannot be read: permission, I/O, not a file
constexpr int32_t kBadBarcode = 500;
constexpr int32_t kMsrNotArmed = 602;
constexpr int32_t kMsrNoData = 603;

// Printer state values (m_nState). The whole values are assigned alone; the condition bits
// combine.
constexpr int32_t kStateReady = 0;
constexpr int32_t kStatePaperEnd = 1;
constexpr int32_t kStateCoverOpen = 2;
constexpr int32_t kStateError = 128;
constexpr int32_t kStateMsrArmed = 8;
constexpr int32_t kStateUnknown = 32;
constexpr int32_t kStateOpening = 64;

}  // namespace zev
