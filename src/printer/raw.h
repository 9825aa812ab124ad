// SPDX-License-Identifier: MIT
// The raw pass-through: the application's bytes to the printer unexamined, and a reply of
// the wanted length when one is asked for.
#pragma once

#include <cstdint>

#include "link/link.h"
#include "print/progress.h"

namespace zev {

// Sends length bytes of command; when *reply_length asks for a reply, reads that many (at
// most 1024) into reply and stores the count read. 0, 300, or 301 for a reply wanted without
// a buffer for it. A short or missing reply is no failure: the count tells. A command of
// several write pieces tells `progress`, where given, the bytes sent.
int32_t pass_through(Link& link, const uint8_t* command, uint32_t length, uint8_t* reply,
                     uint32_t* reply_length, const ProgressObserver* progress = nullptr);

}  // namespace zev
