// SPDX-License-Identifier: MIT
// UTF-8 to UTF-16 and back, the same on every system: for the interface's UTF-8 strings and
// the messages the library words.
#pragma once

#include <string>
#include <string_view>

namespace zev::platform {

// Each sequence that is not UTF-8 (a stray byte, an overlong form, a surrogate) becomes one
// U+FFFD; a null text is the empty one.
std::u16string utf16_from_utf8(const char* text);
// A lone surrogate becomes U+FFFD.
std::string utf8_from_utf16(std::u16string_view text);

}  // namespace zev::platform
