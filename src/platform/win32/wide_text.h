// SPDX-License-Identifier: MIT
// Text between the system's UTF-16 and the UTF-8 the library's narrow strings hold.
#pragma once

#include <string>

namespace zev::platform {

// UTF-8 of UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::string utf8(const std::wstring& text);
// UTF-16 of UTF-8 text; empty for null or text that is no UTF-8.
std::wstring wide(const char* text);

}  // namespace zev::platform
