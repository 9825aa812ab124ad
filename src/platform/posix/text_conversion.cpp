// SPDX-License-Identifier: MIT
// UTF-16 to the printer's code page through iconv: the encoding named by ZEV_CODEPAGE, read
// at each call, or else the code page of the code table the text prints with (ASCII for a
// table without one). What the code page lacks becomes '?'. Also what each code page holds
// at its upper half, as iconv has it.
#include <iconv.h>
#include <strings.h>

#include <bit>
#include <cerrno>
#include <cstdlib>

#include "platform/platform.h"

namespace zev::platform {
namespace {

// A code table without a code page of its own: only ASCII is sure to draw as written.
constexpr const char* kTableWithoutCodePage = "ASCII";
// Code points go to iconv one at a time as native-order UTF-32, so that a character the
// code page lacks can be replaced on its own.
constexpr const char* kSourceEncoding =
    std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";
constexpr char32_t kReplacement = U'?';

class Converter {
 public:
  explicit Converter(const char* code_page) : cd_(iconv_open(code_page, kSourceEncoding)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  enum class Result { kDone, kUnmappable, kNoRoom };

  // Converts one code point to the output; on failure nothing is written.
  Result put(char32_t code_point, uint8_t*& out, size_t& room) {
    char* in = reinterpret_cast<char*>(&code_point);
    size_t in_left = sizeof code_point;
    char* dst = reinterpret_cast<char*>(out);
    size_t dst_left = room;
    if (iconv(cd_, &in, &in_left, &dst, &dst_left) == static_cast<size_t>(-1)) {
      // The cursor only moves on success, so nothing of a failed character is counted.
      return errno == E2BIG ? Result::kNoRoom : Result::kUnmappable;
    }
    out = reinterpret_cast<uint8_t*>(dst);
    room = dst_left;
    return Result::kDone;
  }

  // Writes what a stateful code page needs to return to its initial state.
  bool finish(uint8_t*& out, size_t& room) {
    char* dst = reinterpret_cast<char*>(out);
    size_t dst_left = room;
    if (iconv(cd_, nullptr, nullptr, &dst, &dst_left) == static_cast<size_t>(-1)) return false;
    out = reinterpret_cast<uint8_t*>(dst);
    room = dst_left;
    return true;
  }

 private:
  iconv_t cd_;
};

// The one character a byte stands for alone in the code page decode converts from; 0 when it
// stands for none or for more than one.
char32_t decoded(iconv_t decode, uint8_t byte) {
  char in_byte = static_cast<char>(byte);
  char* in = &in_byte;
  size_t in_left = 1;
  char32_t characters[4] = {};
  char* out = reinterpret_cast<char*>(characters);
  size_t out_left = sizeof characters;
  iconv(decode, nullptr, nullptr, nullptr, nullptr);
  if (iconv(decode, &in, &in_left, &out, &out_left) == static_cast<size_t>(-1)) return 0;
  // A code page that combines characters (CP1258) hands out what it held back only now.
  if (iconv(decode, nullptr, nullptr, &out, &out_left) == static_cast<size_t>(-1)) return 0;
  return out_left == sizeof characters - sizeof(char32_t) ? characters[0] : 0;
}

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

Conversion wide_to_multibyte(const char16_t* text, size_t n, uint8_t table, uint8_t* out,
                             size_t capacity) {
  Conversion conversion;
  const char* named = std::getenv("ZEV_CODEPAGE");
  // The printer's own places for a few characters apply only to a code page the table chose.
  const bool by_table = !(named && *named) || strcasecmp(named, "table") == 0;
  if (!by_table) {
    conversion.code_page = named;
  } else {
    const CodePage* page = code_page_for_table(table);
    conversion.code_page = page ? page->iconv_name : kTableWithoutCodePage;
  }
  Converter converter(conversion.code_page.c_str());
  if (!converter.ok()) {
    conversion.unknown_code_page = true;
    return conversion;
  }
  if (!out || (!text && n)) return conversion;

  uint8_t* cursor = out;
  size_t room = capacity;
  for (size_t i = 0; i < n; ++i) {
    char32_t code_point = text[i];
    if (is_high_surrogate(text[i]) && i + 1 < n && is_low_surrogate(text[i + 1])) {
      code_point = 0x10000 + ((char32_t{text[i]} - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (is_high_surrogate(text[i]) || is_low_surrogate(text[i])) {
      code_point = kReplacement;  // a lone surrogate is no character
    }
    if (const int byte = by_table ? printer_byte_for(table, code_point) : -1; byte >= 0) {
      if (room == 0) break;
      *cursor++ = static_cast<uint8_t>(byte);
      --room;
      continue;
    }
    Converter::Result result = converter.put(code_point, cursor, room);
    if (result == Converter::Result::kUnmappable) {
      result = converter.put(kReplacement, cursor, room);
      if (result == Converter::Result::kUnmappable) {
        if (room == 0) break;
        *cursor++ = '?';  // a code page without '?' of its own still gets the ASCII one
        --room;
        result = Converter::Result::kDone;
      }
    }
    if (result == Converter::Result::kNoRoom) break;  // the output is full: stop there
  }
  converter.finish(cursor, room);
  conversion.count = static_cast<size_t>(cursor - out);
  return conversion;
}

UpperHalf system_upper_half(const CodePage& page) {
  UpperHalf half{};
  const iconv_t decode = iconv_open(kSourceEncoding, page.iconv_name);
  if (decode == reinterpret_cast<iconv_t>(-1)) return half;
  Converter encode(page.iconv_name);
  for (size_t i = 0; i < half.size() && encode.ok(); ++i) {
    const auto byte = static_cast<uint8_t>(0x80 + i);
    const char32_t character = decoded(decode, byte);
    if (character == 0) continue;
    // Only a character that converts back to this byte alone is the byte's.
    uint8_t back[8] = {};
    uint8_t* cursor = back;
    size_t room = sizeof back;
    const bool converted = encode.put(character, cursor, room) == Converter::Result::kDone;
    const bool finished = encode.finish(cursor, room);  // and back to the initial state
    if (converted && finished && cursor == back + 1 && back[0] == byte) half[i] = character;
  }
  iconv_close(decode);
  return half;
}

}  // namespace zev::platform
