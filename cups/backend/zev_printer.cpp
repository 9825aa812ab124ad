// SPDX-License-Identifier: MIT
// ZevPrinter on the library's process-wide printer (one job per backend process): the port
// name goes to PrinterOpen as UTF-16, the state comes from CheckPrinter, and the printer's
// commands go through DirectIO unexamined.
#include <zev.h>

#include <algorithm>
#include <vector>

#include "printer.h"

namespace zev::cups {
namespace {

// Each DirectIO call takes at most this many bytes.
constexpr size_t kPiece = 64 * 1024;
constexpr int32_t kOk = 0;
constexpr int32_t kPortFailed = 101;

// UTF-8 to UTF-16; an invalid sequence gives nothing, which no port is named.
std::vector<zev_char16> utf16(const std::string& text) {
  std::vector<zev_char16> out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t length = c < 0x80         ? 1
                          : (c >> 5) == 6  ? 2
                          : (c >> 4) == 14 ? 3
                          : (c >> 3) == 30 ? 4
                                           : 0;
    if (length == 0 || i + length > text.size()) return {};
    uint32_t code = length == 1 ? c : c & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return {};
      code = code << 6 | (next & 0x3F);
    }
    i += length;
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<zev_char16>(0xD800 + (code >> 10)));
      out.push_back(static_cast<zev_char16>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<zev_char16>(code));
    }
  }
  out.push_back(0);
  return out;
}

}  // namespace

ZevPrinter::~ZevPrinter() { close(); }

int32_t ZevPrinter::open(const std::string& port, uint32_t timeout_ms) {
  const std::vector<zev_char16> name = utf16(port);
  if (name.empty()) return kPortFailed;
  const int32_t result = PrinterOpen(name.data(), timeout_ms);
  open_ = result == kOk;
  return result;
}

int32_t ZevPrinter::status(int32_t& state, int32_t& battery) {
  const int32_t result = CheckPrinter();
  if (result != kOk) return result;
  state = GetStat();
  battery = GetPowerValue();
  return kOk;
}

int32_t ZevPrinter::print(const uint8_t* data, size_t size) {
  while (size > 0) {
    const size_t piece = std::min(size, kPiece);
    const int32_t result = DirectIO(data, static_cast<uint32_t>(piece), nullptr, nullptr);
    if (result != kOk) return result;
    data += piece;
    size -= piece;
  }
  return kOk;
}

void ZevPrinter::close() {
  if (open_) PrinterClose();
  open_ = false;
}

}  // namespace zev::cups
