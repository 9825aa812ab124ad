// UTF-16 to the system code page through iconv. The code page is the iconv encoding named
// by ZEV_CODEPAGE, read at each call (CP1252 when unset); what it lacks becomes '?'.
#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstdlib>

#include "platform/platform.h"

namespace zev::platform {
namespace {

constexpr const char* kDefaultCodePage = "CP1252";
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

size_t wide_to_multibyte(const char16_t* text, size_t n, uint8_t* out, size_t capacity) {
  if (!out || (!text && n)) return 0;
  const char* code_page = std::getenv("ZEV_CODEPAGE");
  if (!code_page || !*code_page) code_page = kDefaultCodePage;
  Converter converter(code_page);
  if (!converter.ok()) return 0;  // unknown encoding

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
  return static_cast<size_t>(cursor - out);
}

}  // namespace zev::platform
