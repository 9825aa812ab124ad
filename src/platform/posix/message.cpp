// SPDX-License-Identifier: MIT
// The card message on POSIX: there are no windows to broadcast to; only the registered
// handler gets it.
#include "platform/platform.h"

namespace zev::platform {

void broadcast_message(uint32_t, uintptr_t, intptr_t) {}

}  // namespace zev::platform
