// SPDX-License-Identifier: MIT
// The linear symbologies, each one row of rules (length, first byte, accepted bytes, code-set
// prefix), and the setup block with the GS k record they produce.
#include <cstring>

#include "barcode/barcode.h"
#include "zev.h"

namespace zev {
namespace {

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool is_capital(uint8_t c) { return c >= 'A' && c <= 'Z'; }
bool is_zero(uint8_t c) { return c == '0'; }
bool is_seven_bit(uint8_t c) { return c >= 0x01 && c <= 0x7F; }

bool is_codabar(uint8_t c) {
  return is_digit(c) || (c >= 'A' && c <= 'D') || (c != 0 && std::strchr("$-+./:", c));
}

bool is_code39(uint8_t c) {
  return (c != 0 && std::strchr(" $%+-./", c)) || is_capital(c) || is_digit(c);
}

struct LinearRule {
  int32_t code;
  uint8_t m;          // the GS k symbology byte
  size_t min_length;  // data bytes, before any prefix
  size_t max_length;
  bool even_length;
  bool (*first_ok)(uint8_t);  // the first byte's own rule, or null
  bool (*byte_ok)(uint8_t);   // the set every byte must belong to
  bool code_set_prefix;       // put 7B 41 in front unless the data begins with 7B
};

// JAN8/EAN8 and JAN13/EAN13 are two names for the same symbology and produce the same bytes.
// CODABAR's first byte must be a capital letter; with its set that leaves A to D.
constexpr LinearRule kLinearRules[] = {
    {ZEV_UPC_A, 'A', 11, 12, false, nullptr, is_digit, false},
    {ZEV_UPC_E, 'B', 11, 12, false, is_zero, is_digit, false},
    {ZEV_JAN8, 'D', 7, 8, false, nullptr, is_digit, false},
    {ZEV_JAN13, 'C', 12, 13, false, nullptr, is_digit, false},
    {ZEV_EAN8, 'D', 7, 8, false, nullptr, is_digit, false},
    {ZEV_EAN13, 'C', 12, 13, false, nullptr, is_digit, false},
    {ZEV_ITF, 'F', 0, 254, true, nullptr, is_digit, false},
    {ZEV_CODABAR, 'G', 0, 255, false, is_capital, is_codabar, false},
    {ZEV_CODE39, 'E', 0, 255, false, nullptr, is_code39, false},
    {ZEV_CODE93, 'H', 0, 255, false, nullptr, is_seven_bit, false},
    {ZEV_CODE128, 'I', 2, 255, false, nullptr, is_seven_bit, true},
};

constexpr size_t kLongestData = 255;  // the GS k count is one byte
constexpr uint8_t kCodeSetIntro = 0x7B;
constexpr size_t kSetupBytes = 17;

const LinearRule* find_rule(int32_t symbology) {
  for (const LinearRule& rule : kLinearRules)
    if (rule.code == symbology) return &rule;
  return nullptr;
}

bool data_fits_rule(const LinearRule& rule, const uint8_t* data, size_t length) {
  if (length < rule.min_length || length > rule.max_length) return false;
  if (rule.even_length && length % 2 != 0) return false;
  if (length > 0 && rule.first_ok && !rule.first_ok(data[0])) return false;
  for (size_t i = 0; i < length; ++i)
    if (!rule.byte_ok(data[i])) return false;
  return true;
}

}  // namespace

int32_t build_linear_barcode(const char* data, int32_t symbology, int32_t height, int32_t width,
                             int32_t alignment, int32_t text_position, BarcodeBuffer& buffer,
                             uint32_t& count) {
  const LinearRule* rule = find_rule(symbology);
  if (!rule || !data) return ZEV_ERR_BARCODE;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  const size_t length = bounded_length(data, kLongestData);
  if (!data_fits_rule(*rule, bytes, length)) return ZEV_ERR_BARCODE;

  const bool prefix = rule->code_set_prefix && bytes[0] != kCodeSetIntro;
  const size_t n = length + (prefix ? 2 : 0);
  if (n > kLongestData) return ZEV_ERR_BARCODE;
  const size_t total = kSetupBytes + 4 + n;
  if (total > kBarcodeBufferSize) return ZEV_ERR_BARCODE;

  const uint8_t head[] = {
      0x00,
      0x00,  // two NUL bytes
      0x1B,
      0x61,
      zero_one_two(alignment),  // ESC a: alignment
      0x1D,
      0x48,
      zero_one_two(text_position),  // GS H: HRI position
      0x1D,
      0x66,
      0x01,  // GS f: HRI in font B
      0x1D,
      0x68,
      static_cast<uint8_t>(height & 0xFF),  // GS h: bar height
      0x1D,
      0x77,
      static_cast<uint8_t>(width & 0xFF),  // GS w: module width
      0x1D,
      0x6B,
      rule->m,
      static_cast<uint8_t>(n),  // GS k m n
  };
  static_assert(sizeof head == kSetupBytes + 4);
  uint8_t* out = buffer;
  std::memcpy(out, head, sizeof head);
  out += sizeof head;
  if (prefix) {
    *out++ = kCodeSetIntro;
    *out++ = 'A';
  }
  std::memcpy(out, bytes, length);
  count = static_cast<uint32_t>(total);
  return ZEV_OK;
}

}  // namespace zev
