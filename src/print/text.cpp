// SPDX-License-Identifier: MIT
// Text printing: the base-mode, alignment and size blocks, then the driver identification
// block, then the text in the code page of the code table it prints with. Every call sends
// all modes again.
#include <cstring>
#include <new>

#include "printer/zev_ptr.h"

namespace zev {
namespace {

constexpr uint32_t kBaseModeSize = 14;
constexpr uint32_t kAlignModeSize = 3;
constexpr uint32_t kTsModeSize = 3;
constexpr uint32_t kDriverIdBufferSize = 1024;

// The longest byte sequence any code page writes for one UTF-16 code unit, shift
// sequences of stateful encodings included, with room to spare.
constexpr size_t kMaxBytesPerUnit = 16;

}  // namespace

void CZevPtr::prnBaseMode(int32_t nAttribute, uint8_t* pszBaseMode) const {
  uint8_t cMode = 0;
  if (nAttribute & 0x01) cMode |= 0x01;  // font B
  if (nAttribute & 0x02) cMode |= 0x08;  // emphasized
  if (nAttribute & 0x04) cMode |= 0x80;  // underline
  const uint8_t reverse = (nAttribute & 0x08) ? 1 : 0;
  // Two zero bytes, then ESC ! n (modes), GS B n (reverse), ESC t n (code table) and
  // ESC R n (international character set).
  const uint8_t t = static_cast<uint8_t>(m_nCharacterSet);
  const uint8_t r = static_cast<uint8_t>(m_nInterChrSet);
  // clang-format off
  const uint8_t block[kBaseModeSize] = {0x00, 0x00,
                                        0x1B, 0x21, cMode,
                                        0x1D, 0x42, reverse,
                                        0x1B, 0x74, t,
                                        0x1B, 0x52, r};
  // clang-format on
  std::memcpy(pszBaseMode, block, kBaseModeSize);
}

void CZevPtr::prnAlignMode(int32_t nAlignment, uint8_t* pszAlignMode) {
  // Any other value leaves the block as the caller cleared it: no alignment command.
  if (nAlignment < 0 || nAlignment > 2) return;
  pszAlignMode[0] = 0x1B;  // ESC a n
  pszAlignMode[1] = 0x61;
  pszAlignMode[2] = static_cast<uint8_t>(nAlignment);
}

void CZevPtr::prnTsMode(int32_t nTextSize, uint8_t* pszTsMode) {
  pszTsMode[0] = 0x1D;  // GS ! n, the low byte unchecked
  pszTsMode[1] = 0x21;
  pszTsMode[2] = static_cast<uint8_t>(nTextSize & 0xFF);
}

std::unique_ptr<uint8_t[]> CZevPtr::WideToMultiByte(const char16_t* pszText, uint8_t nCodeTable,
                                                    uint32_t* pnCount, std::string* pstrUnknown) {
  if (pnCount) *pnCount = 0;
  size_t n = 0;
  if (pszText) {
    while (pszText[n] != 0) ++n;
  }
  // Twice the code units plus one holds any text in a single- or double-byte code page;
  // the spare room beyond that tells a full conversion from one that was cut. A wider
  // encoding (UTF-8, GB18030, a stateful one) can run into the spare room; then the text
  // is converted again into a larger buffer, so that none of it is lost.
  size_t capacity = 2 * n + 1 + kMaxBytesPerUnit;
  for (;;) {
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[capacity]());
    if (!buffer) return nullptr;
    const platform::Conversion conversion =
        platform::wide_to_multibyte(pszText, n, nCodeTable, buffer.get(), capacity);
    if (conversion.unknown_code_page) {
      if (pstrUnknown) *pstrUnknown = conversion.code_page;
      return nullptr;
    }
    const bool may_be_cut = conversion.count + kMaxBytesPerUnit > capacity;
    if (!may_be_cut || capacity >= kMaxBytesPerUnit * (n + 1)) {
      if (pnCount) *pnCount = static_cast<uint32_t>(conversion.count);
      return buffer;
    }
    capacity *= 2;
  }
}

int CZevPtr::cPrintText(const char16_t* pszText, int32_t nAlignment, int32_t nAttribute,
                        int32_t nTextSize) {
  if (m_nState != ZEV_STATE_READY) return ZEV_ERR_NOT_READY;

  // The text is converted first, so that a text that cannot be converted sends nothing: an
  // unknown code page fails the call with 300 (the text cannot go out) instead of printing
  // the modes alone and reporting success. A null text prints as the empty text.
  uint32_t count = 0;
  std::string unknown;
  std::unique_ptr<uint8_t[]> text =
      WideToMultiByte(pszText, static_cast<uint8_t>(m_nCharacterSet), &count, &unknown);
  if (!text) {
    if (unknown.empty()) {
      platform::trace("* Error : CZevPtr : WideToMultiByte Alloc Failed");
    } else {
      platform::trace("* Error : CZevPtr : WideToMultiByte Unknown Code Page %s", unknown.c_str());
    }
    return ZEV_ERR_WRITE;
  }

  uint8_t pszAlignMode[kAlignModeSize] = {};
  uint8_t pszBaseMode[kBaseModeSize] = {};
  uint8_t pszTsMode[kTsModeSize] = {};
  prnAlignMode(nAlignment, pszAlignMode);
  prnBaseMode(nAttribute, pszBaseMode);
  prnTsMode(nTextSize, pszTsMode);

  // Only the last block waits for the line to take everything (the text, or the
  // identification block when there is no text), so that the line never stands still
  // between the blocks.
  uint32_t sent = Write(pszBaseMode, kBaseModeSize, false);
  if (sent < kBaseModeSize) {
    platform::trace("* Error : CZevPtr : pszBaseMode Write Failed = %d", static_cast<int>(sent));
    return ZEV_ERR_WRITE;
  }
  sent = Write(pszAlignMode, kAlignModeSize, false);
  if (sent < kAlignModeSize) {
    platform::trace("* Error : CZevPtr : pszAlignMode Write Failed = %d", static_cast<int>(sent));
    return ZEV_ERR_WRITE;
  }
  sent = Write(pszTsMode, kTsModeSize, false);
  if (sent < kTsModeSize) {
    platform::trace("* Error : CZevPtr : pszTsMode Write Failed = %d", static_cast<int>(sent));
    return ZEV_ERR_WRITE;
  }

  uint8_t work[kDriverIdBufferSize] = {};
  const uint32_t id_length = prnDriverId(work);
  sent = Write(work, id_length, count == 0);
  if (sent < id_length) {
    platform::trace("* Error : CZevPtr : Write Failed = %d", static_cast<int>(sent));
    return ZEV_ERR_WRITE;
  }

  sent = Write(text.get(), count);
  if (sent < count) {
    platform::trace("* Error : CZevPtr : Write Failed = %d", static_cast<int>(sent));
    return ZEV_ERR_WRITE;
  }
  return ZEV_OK;
}

}  // namespace zev
