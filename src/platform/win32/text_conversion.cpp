// SPDX-License-Identifier: MIT
// UTF-16 to the printer's code page with WideCharToMultiByte: the system's ANSI code page
// (CP_ACP), whatever the code table, unless ZEV_CODEPAGE (read at each call) names another
// Windows code page, or is `table`: then the code table's own, as on POSIX. What the code page
// lacks becomes '?', as on every system: one for a character (a surrogate pair included) and
// one for each lone surrogate, never a look-alike. Also what each code table's Windows code
// page holds at its upper half.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cwctype>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/win32/code_page.h"
#include "platform/win32/environment.h"
#include "platform/win32/wide_text.h"

namespace zev::platform {
namespace {

bool starts_with_nocase(const std::wstring& text, const wchar_t* prefix, size_t* rest) {
  size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= text.size() || std::towupper(text[i]) != std::towupper(prefix[i])) return false;
  }
  *rest = i;
  return true;
}

std::optional<UINT> decimal(const std::wstring& text, size_t from) {
  if (from >= text.size() || text.size() - from > 5) return std::nullopt;
  UINT value = 0;
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] < L'0' || text[i] > L'9') return std::nullopt;
    value = value * 10 + static_cast<UINT>(text[i] - L'0');
  }
  return value;
}

// A code page a system may lack that is another one with a byte changed, which the printer's
// bytes (printer_byte_for) put right: PC858 is PC850 with the euro at D5 (wine has no 858).
UINT base_code_page(UINT code_page) { return code_page == 858 ? 850 : 0; }

bool is_high_surrogate(wchar_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(wchar_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The code pages that encode every character, those beyond the 16-bit range included.
bool encodes_everything(UINT code_page) {
  return code_page == CP_UTF8 || code_page == CP_UTF7 || code_page == 54936;
}

// No look-alikes ("best fit") for what a code page lacks; the code pages that take no flags
// have none to give.
DWORD conversion_flags(UINT code_page) {
  const bool no_flags = code_page == 42 || (code_page >= 50220 && code_page <= 50229) ||
                        code_page == 52936 || code_page == 54936 ||
                        (code_page >= 57002 && code_page <= 57011) || code_page == CP_UTF7 ||
                        code_page == CP_UTF8;
  return no_flags ? 0 : WC_NO_BEST_FIT_CHARS;
}

class Converter {
 public:
  Converter(UINT code_page, uint8_t* out, size_t capacity)
      : code_page_(code_page),
        flags_(conversion_flags(code_page)),
        out_(out),
        room_(static_cast<int>(std::min<size_t>(capacity, INT_MAX))) {}

  size_t written() const { return static_cast<size_t>(written_); }

  // Converts a run of text that holds no lone surrogate; false once the output is full (what
  // fitted of the run is written, ending at a character boundary).
  bool run(const wchar_t* text, size_t n) {
    int units = static_cast<int>(std::min<size_t>(n, INT_MAX));
    const int room = room_ - written_;
    if (size(text, units) > room) {
      // The longest start of the run that fits, never ending inside a surrogate pair.
      int fits = 0;
      int too_long = units;
      while (too_long - fits > 1) {
        int mid = fits + (too_long - fits) / 2;
        if (is_low_surrogate(text[mid])) --mid;
        if (mid <= fits) break;
        if (size(text, mid) <= room) {
          fits = mid;
        } else {
          too_long = mid;
        }
      }
      put(text, fits, room);
      return false;
    }
    put(text, units, room);
    return true;
  }

  // Writes the default character; false when there is no room for it.
  bool replacement() {
    if (written_ >= room_) return false;
    out_[written_++] = '?';
    return true;
  }

 private:
  int size(const wchar_t* text, int units) const {
    return WideCharToMultiByte(code_page_, flags_, text, units, nullptr, 0, nullptr, nullptr);
  }
  void put(const wchar_t* text, int units, int room) {
    if (units == 0) return;
    const int n =
        WideCharToMultiByte(code_page_, flags_, text, units,
                            reinterpret_cast<char*>(out_ + written_), room, nullptr, nullptr);
    if (n > 0) written_ += n;
  }

  UINT code_page_;
  DWORD flags_;
  uint8_t* out_;
  int room_;
  int written_ = 0;
};

}  // namespace

std::optional<UINT> code_page_named(const std::wstring& name) {
  // Numbers, and numbers behind the prefixes the code pages go by.
  size_t rest = 0;
  if (std::optional<UINT> number = decimal(name, 0)) return number;
  for (const wchar_t* prefix : {L"CP", L"WINDOWS-", L"IBM", L"MS"}) {
    if (!starts_with_nocase(name, prefix, &rest)) continue;
    if (std::optional<UINT> number = decimal(name, rest)) return number;
  }
  if (starts_with_nocase(name, L"ISO-8859-", &rest)) {
    if (std::optional<UINT> part = decimal(name, rest); part && *part >= 1 && *part <= 16) {
      return 28590 + *part;
    }
  }
  // The names of the common encodings, as iconv knows them too.
  static const struct {
    const wchar_t* name;
    UINT code_page;
  } kNames[] = {{L"UTF-8", CP_UTF8},    {L"UTF8", CP_UTF8}, {L"US-ASCII", 20127}, {L"ASCII", 20127},
                {L"KOI8-R", 20866},     {L"KOI8-U", 21866}, {L"SHIFT_JIS", 932},  {L"SJIS", 932},
                {L"GBK", 936},          {L"GB2312", 936},   {L"GB18030", 54936},  {L"BIG5", 950},
                {L"ISO-2022-JP", 50220}};
  for (const auto& entry : kNames) {
    if (starts_with_nocase(name, entry.name, &rest) && rest == name.size()) {
      return entry.code_page;
    }
  }
  return std::nullopt;
}

Conversion wide_to_multibyte(const char16_t* text, size_t n, uint8_t table, uint8_t* out,
                             size_t capacity) {
  // Windows prints in its ANSI code page, whatever the code table, unless told otherwise.
  Conversion conversion;
  UINT code_page = GetACP();
  if (const std::wstring name = environment_variable(L"ZEV_CODEPAGE"); !name.empty()) {
    if (size_t rest = 0; starts_with_nocase(name, L"table", &rest) && rest == name.size()) {
      return table_to_multibyte(text, n, table, out, capacity);
    }
    conversion.code_page = utf8(name);
    const std::optional<UINT> named = code_page_named(name);
    if (!named || !IsValidCodePage(*named)) {
      conversion.unknown_code_page = true;
      return conversion;
    }
    code_page = *named;
  } else {
    conversion.code_page = "CP" + std::to_string(code_page);
  }
  if (!out || (!text && n)) return conversion;

  // Runs of text go to WideCharToMultiByte whole; a lone surrogate, and a pair the code page
  // cannot encode, become one '?' between them.
  const wchar_t* wide = reinterpret_cast<const wchar_t*>(text);
  const bool pairs_convert = encodes_everything(code_page);
  Converter converter(code_page, out, capacity);
  size_t start = 0;
  size_t i = 0;
  bool room = true;
  while (i < n && room) {
    const bool pair = is_high_surrogate(wide[i]) && i + 1 < n && is_low_surrogate(wide[i + 1]);
    const size_t units = pair ? 2 : 1;
    const bool lone = !pair && (is_high_surrogate(wide[i]) || is_low_surrogate(wide[i]));
    if (!lone && (!pair || pairs_convert)) {
      i += units;
      continue;
    }
    room = (i == start || converter.run(wide + start, i - start)) && converter.replacement();
    i += units;
    start = i;
  }
  if (room && i > start) converter.run(wide + start, i - start);
  conversion.count = converter.written();
  return conversion;
}

UpperHalf system_upper_half(const CodePage& page) {
  UpperHalf half{};
  if (const char16_t* built_in = built_in_upper_half(page.table)) {
    std::copy(built_in, built_in + half.size(), half.begin());
    return half;
  }
  UINT code_page = page.windows_code_page;
  if (code_page != 0 && !IsValidCodePage(code_page)) code_page = base_code_page(code_page);
  if (code_page == 0 || !IsValidCodePage(code_page)) return half;
  for (size_t i = 0; i < half.size(); ++i) {
    const char byte = static_cast<char>(0x80 + i);
    wchar_t character[2] = {};
    if (MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, &byte, 1, character, 2) != 1 ||
        is_high_surrogate(character[0]) || is_low_surrogate(character[0])) {
      continue;
    }
    // Only a character that converts back to this byte alone, not by a default, is the byte's.
    char back[4] = {};
    BOOL used_default = FALSE;
    if (WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, character, 1, back, sizeof back,
                            nullptr, &used_default) == 1 &&
        !used_default && back[0] == byte) {
      half[i] = character[0];
    }
  }
  return half;
}

}  // namespace zev::platform
