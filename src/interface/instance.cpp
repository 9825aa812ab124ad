// SPDX-License-Identifier: MIT
// The printer instance pointer.
#include "interface/frame.h"

namespace zev {
CZevPtr* g_pPrinter = nullptr;
}  // namespace zev
