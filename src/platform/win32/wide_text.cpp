// SPDX-License-Identifier: MIT
// Conversions between UTF-16 and UTF-8 by the system's own functions.
#include "platform/win32/wide_text.h"

#include <windows.h>

#include <climits>

namespace zev::platform {

std::string utf8(const std::wstring& text) {
  if (text.empty() || text.size() > INT_MAX / 4) return {};
  const int units = static_cast<int>(text.size());
  std::string out(static_cast<size_t>(units) * 3, '\0');
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), units, out.data(),
                                    static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

std::wstring wide(const char* text) {
  if (!text || !*text) return {};
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out.data(), n);
  out.resize(static_cast<size_t>(n) - 1);  // the terminator
  return out;
}

}  // namespace zev::platform
