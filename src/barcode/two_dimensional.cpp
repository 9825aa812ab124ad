// SPDX-License-Identifier: MIT
// The GS ( k records of each two-dimensional symbol (settings, store, print), one table row
// per symbol. The printer encodes the data itself; it is stored unchanged.
#include <algorithm>
#include <cstring>

#include "barcode/barcode.h"
#include "zev.h"

namespace zev {
namespace {

// One setting record 1D 28 6B pL pH cn fn value [00]; the value is either fixed or the
// module size derived from the width.
struct Setting {
  uint8_t fn;
  uint8_t value;
  bool module_size;
  bool trailing_zero;
};

struct SymbolRule {
  int32_t code;
  uint8_t cn;
  int32_t module_min;  // the width is held to module_min..module_max
  int32_t module_max;
  size_t setting_count;
  Setting settings[4];
};

constexpr bool kFixed = false;
constexpr bool kModule = true;

// PDF417's module width is 2 for a width up to 2 and 3 above: a hold to 2..3. MaxiCode sends
// no module setting, so its range is unused.
constexpr SymbolRule kSymbolRules[] = {
    {ZEV_PDF417,
     0x30,
     2,
     3,
     4,  // PDF417: columns auto, rows auto, module width, row height 3
     {{0x41, 0x00, kFixed, false},
      {0x42, 0x00, kFixed, false},
      {0x43, 0x00, kModule, false},
      {0x44, 0x03, kFixed, false}}},
    {ZEV_QR, 0x31, 1, 8, 2, {{0x41, 0x32, kFixed, true}, {0x43, 0x00, kModule, false}}},
    {ZEV_QR_MODEL1, 0x31, 1, 8, 2, {{0x41, 0x31, kFixed, true}, {0x43, 0x00, kModule, false}}},
    {ZEV_GS1_DATABAR, 0x33, 2, 6, 1, {{0x43, 0x00, kModule, false}}},
    {ZEV_MAXICODE_MODE2, 0x32, 0, 0, 1, {{0x41, 0x32, kFixed, true}}},
    {ZEV_MAXICODE_MODE3, 0x32, 0, 0, 1, {{0x41, 0x33, kFixed, true}}},
    {ZEV_MAXICODE_MODE4, 0x32, 0, 0, 1, {{0x41, 0x34, kFixed, true}}},
};

constexpr size_t kRecordHead = 7;  // 1D 28 6B pL pH cn fn
constexpr size_t kStoreFixed = kRecordHead + 1;
constexpr size_t kPrintRecord = kRecordHead + 1;

const SymbolRule* find_rule(int32_t symbology) {
  for (const SymbolRule& rule : kSymbolRules)
    if (rule.code == symbology) return &rule;
  return nullptr;
}

size_t settings_length(const SymbolRule& rule) {
  size_t length = 0;
  for (size_t i = 0; i < rule.setting_count; ++i)
    length += kRecordHead + 1 + (rule.settings[i].trailing_zero ? 1 : 0);
  return length;
}

// Writes 1D 28 6B pL pH cn fn, where pL pH count the bytes after pH.
uint8_t* put_head(uint8_t* out, uint8_t cn, uint8_t fn, size_t parameter_bytes) {
  const size_t after_ph = 2 + parameter_bytes;
  *out++ = 0x1D;
  *out++ = 0x28;
  *out++ = 0x6B;
  *out++ = static_cast<uint8_t>(after_ph & 0xFF);
  *out++ = static_cast<uint8_t>(after_ph >> 8);
  *out++ = cn;
  *out++ = fn;
  return out;
}

}  // namespace

bool is_two_dimensional(int32_t symbology) { return find_rule(symbology) != nullptr; }

int32_t build_two_dimensional_symbol(const char* data, int32_t symbology, int32_t width,
                                     BarcodeBuffer& buffer, uint32_t& count) {
  const SymbolRule* rule = find_rule(symbology);
  if (!rule || !data) return ZEV_ERR_BARCODE;

  // Data whose command would overrun the buffer is refused rather than cut: a symbol of
  // part of the data would print as if it were all of it.
  const size_t fixed = settings_length(*rule) + kStoreFixed + kPrintRecord;
  const size_t k = bounded_length(data, kBarcodeBufferSize - fixed);
  if (fixed + k > kBarcodeBufferSize) return ZEV_ERR_BARCODE;

  const auto module = static_cast<uint8_t>(std::clamp(width, rule->module_min, rule->module_max));
  uint8_t* out = buffer;
  for (size_t i = 0; i < rule->setting_count; ++i) {
    const Setting& setting = rule->settings[i];
    out = put_head(out, rule->cn, setting.fn, setting.trailing_zero ? 2 : 1);
    *out++ = setting.module_size ? module : setting.value;
    if (setting.trailing_zero) *out++ = 0x00;
  }
  out = put_head(out, rule->cn, 0x50, 1 + k);  // store the data
  *out++ = 0x30;
  std::memcpy(out, data, k);
  out += k;
  out = put_head(out, rule->cn, 0x51, 1);  // print the stored symbol
  *out++ = 0x30;

  count = static_cast<uint32_t>(out - buffer);
  return ZEV_OK;
}

}  // namespace zev
