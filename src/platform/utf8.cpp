// SPDX-License-Identifier: MIT
// The UTF-8 and UTF-16 conversions.
#include "platform/utf8.h"

#include <cstdint>

namespace zev::platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::u16string utf16_from_utf8(const char* text) {
  std::u16string out;
  if (!text) return out;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  while (*p) {
    const uint8_t lead = *p;
    size_t length = 0;
    char32_t c = 0;
    char32_t lowest = 0;
    if (lead < 0x80) {
      length = 1;
      c = lead;
    } else if (lead >= 0xC2 && lead < 0xE0) {
      length = 2;
      c = lead & 0x1F;
      lowest = 0x80;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      length = 3;
      c = lead & 0x0F;
      lowest = 0x800;
    } else if (lead >= 0xF0 && lead < 0xF5) {
      length = 4;
      c = lead & 0x07;
      lowest = 0x10000;
    }
    size_t taken = 1;
    bool whole = length > 0;
    for (; whole && taken < length; ++taken) {
      if ((p[taken] & 0xC0) != 0x80) {
        whole = false;
        break;
      }
      c = (c << 6) | (p[taken] & 0x3F);
    }
    // A sequence cut short, overlong, a surrogate or past U+10FFFF is one replacement; the
    // byte that cut it starts the next sequence.
    if (!whole || c < lowest || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) {
      append_utf16(out, kReplacement);
      p += whole ? length : (taken > 0 ? taken : 1);
      continue;
    }
    append_utf16(out, c);
    p += length;
  }
  return out;
}

std::string utf8_from_utf16(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
      c = kReplacement;
    }
    append_utf8(out, c);
  }
  return out;
}

}  // namespace zev::platform
