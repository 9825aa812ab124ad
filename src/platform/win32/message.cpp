// SPDX-License-Identifier: MIT
// The card message on Windows: posted to all top-level windows, as Windows applications of this
// library expect. The registered handler gets it too, and is the reliable path: a broadcast of a
// number in the WM_USER range does not reach other processes' windows.
#include <windows.h>

#include "platform/platform.h"

namespace zev::platform {

void broadcast_message(uint32_t message, uintptr_t wparam, intptr_t lparam) {
  // Only numbers of the application-defined ranges: an offset that makes the number a system
  // message (WM_CLOSE, WM_QUIT, ...) must not reach every window on the desktop.
  if (message < WM_USER || message > 0xFFFF) return;
  PostMessageW(HWND_BROADCAST, message, static_cast<WPARAM>(wparam), static_cast<LPARAM>(lparam));
}

}  // namespace zev::platform
