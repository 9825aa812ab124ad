// SPDX-License-Identifier: MIT
// Fuzzes what a handle does with an application's UTF-8 text before it prints it: the UTF-8
// decoder (cut, overlong and surrogate sequences included) and the builder of its bytes. The
// decoder must stop at the terminator and give well-formed UTF-16 that turns back into the same
// text where the input was UTF-8; the builder must let no command into the text but the
// changes of table (no control byte but LF, CR and HT), and print a text cut in two pieces in
// the same tables as the whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/utf8.h"
#include "print/text_stream.h"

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

  // The text as a handle builds it, whole and cut in two where the first byte says: nothing
  // but the blocks of each call, ESC t of a preferred table, and characters, none of them a
  // control byte but LF, CR and HT; and the same characters in the same tables either way.
  const auto characters = [](const std::vector<uint8_t>& out,
                             std::vector<std::pair<uint8_t, uint8_t>>& dots) {
    const std::span<const uint8_t> tables = zev::code_table_preference();
    uint8_t table = 0;
    for (size_t i = 0; i < out.size();) {
      const uint8_t b = out[i];
      if (b == 0x00) {  // a call's blocks (the text holds no NUL), then the identification
        // block, whose length its two drawn bytes give
        if (i + 26 > out.size()) std::abort();
        const size_t block_size = 20 + 18 + ((out[i + 22] ^ out[i + 25]) % 8);
        if (i + block_size > out.size()) std::abort();
        table = out[i + 10];
        i += block_size;
      } else if (b == 0x1B) {
        if (i + 2 >= out.size() || out[i + 1] != 't') std::abort();
        table = out[i + 2];
        if (std::find(tables.begin(), tables.end(), table) == tables.end()) std::abort();
        i += 3;
      } else {
        if ((b < 0x20 || b == 0x7F) && b != '\n' && b != '\r' && b != '\t') std::abort();
        dots.emplace_back(table, b);
        ++i;
      }
    }
  };
  std::vector<uint8_t> whole, pieces;
  zev::TextStream stream;
  stream.take(upto_nul.c_str(), {}, {}, false, whole);
  const size_t cut = size > 0 ? data[0] % (upto_nul.size() + 1) : 0;
  stream.take(upto_nul.substr(0, cut).c_str(), {}, {}, true, pieces);
  stream.take(upto_nul.substr(cut).c_str(), {}, {}, false, pieces);
  std::vector<std::pair<uint8_t, uint8_t>> from_whole, from_pieces;
  characters(whole, from_whole);
  characters(pieces, from_pieces);
  if (from_whole != from_pieces) std::abort();
  return 0;
}
