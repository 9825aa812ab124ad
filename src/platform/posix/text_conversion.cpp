// SPDX-License-Identifier: MIT
// UTF-16 to the printer's code page through iconv: the encoding named by ZEV_CODEPAGE, read
// at each call, or else the code page of the code table the text prints with (ASCII for a
// table without one). What the code page lacks becomes '?'.
#include <iconv.h>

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

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

Conversion wide_to_multibyte(const char16_t* text, size_t n, uint8_t table, uint8_t* out,
                             size_t capacity) {
  Conversion conversion;
  const char* named = std::getenv("ZEV_CODEPAGE");
  // The printer's own places for a few characters apply only to a code page the table chose.
  const bool by_table = !(named && *named);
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

}  // namespace zev::platform
