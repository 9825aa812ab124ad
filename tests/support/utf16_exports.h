// SPDX-License-Identifier: MIT
// The exports that take UTF-16 text, for tests that write it as char16_t (u"...") on every
// system: on Windows the interface's text type is wchar_t, which u"..." does not convert to.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>

#include "zev.h"

namespace zev::test {

// The interface's text as char16_t; empty for null.
inline std::u16string interface_text(const zev_char16* text) {
  return text ? std::u16string(reinterpret_cast<const char16_t*>(text)) : std::u16string();
}

}  // namespace zev::test

#if defined(_WIN32)
// Templates, so that a null pointer still picks the export itself.
template <std::same_as<char16_t> Char>
int32_t PrinterOpen(const Char* pszPortName, uint32_t lTimeout) {
  return PrinterOpen(reinterpret_cast<const zev_char16*>(pszPortName), lTimeout);
}
template <std::same_as<char16_t> Char>
int32_t PrintText(const Char* pszText, int32_t nAlignment, int32_t nAttribute, int32_t nTextSize) {
  return PrintText(reinterpret_cast<const zev_char16*>(pszText), nAlignment, nAttribute, nTextSize);
}
template <std::same_as<char16_t> Char>
int32_t PrintBitmap(const Char* pszFileName, int32_t nWidth, int32_t nAlignment, int32_t nLevel) {
  return PrintBitmap(reinterpret_cast<const zev_char16*>(pszFileName), nWidth, nAlignment, nLevel);
}
#endif
