// SPDX-License-Identifier: MIT
// Reading the process environment through the system rather than the C library's copy.
#include "platform/win32/environment.h"

#include <windows.h>

namespace zev::platform {

std::wstring environment_variable(const std::wstring& name) {
  std::wstring value(64, L'\0');
  for (;;) {
    const DWORD n =
        GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return {};  // unset, or empty
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.resize(n);  // n is the room needed, its terminator included
  }
}

}  // namespace zev::platform
