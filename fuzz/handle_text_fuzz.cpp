// SPDX-License-Identifier: MIT
// Fuzzes what a handle does with an application's UTF-8 text before it prints it: the UTF-8
// decoder (cut, overlong and surrogate sequences included) and the filter that keeps commands
// out of text. The decoder must stop at the terminator, give well-formed UTF-16 that turns back
// into the same text where the input was UTF-8, and the filter leave no control byte but LF,
// CR and HT.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/utf8.h"
#include "print/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // may hold a NUL
  const std::u16string wide = zev::platform::utf16_from_utf8(text.c_str());
  const std::string upto_nul(text.c_str());
  // At most one code unit per input byte before the terminator, and no unpaired surrogate.
  if (wide.size() > upto_nul.size()) std::abort();
  for (size_t i = 0; i < wide.size(); ++i) {
    const char16_t c = wide[i];
    if (c >= 0xD800 && c < 0xDC00) {
      if (i + 1 >= wide.size() || wide[i + 1] < 0xDC00 || wide[i + 1] >= 0xE000) std::abort();
      ++i;
    } else if (c >= 0xDC00 && c < 0xE000) {
      std::abort();
    }
  }
  // Text without replacements was UTF-8 and comes back as it was.
  if (wide.find(u'\uFFFD') == std::u16string::npos &&
      zev::platform::utf8_from_utf16(wide) != upto_nul) {
    std::abort();
  }

  std::string bytes = upto_nul;
  zev::make_printable(reinterpret_cast<uint8_t*>(bytes.data()),
                      static_cast<uint32_t>(bytes.size()));
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if ((b < 0x20 || b == 0x7F) && b != '\n' && b != '\r' && b != '\t') std::abort();
    if (b != static_cast<unsigned char>(upto_nul[i]) && b != '?') std::abort();
  }
  return 0;
}
