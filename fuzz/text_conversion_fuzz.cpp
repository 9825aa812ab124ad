// SPDX-License-Identifier: MIT
// Fuzzes the UTF-16 to code-page conversion with arbitrary code units (broken surrogates
// included), several code pages or code tables and output sizes: no overrun, no count past
// the room.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "print/text.h"

namespace {
// The first three are single- or double-byte; "" converts by the code table.
const char* const kCodePages[] = {"CP1252", "CP437",       "CP949",  "",
                                  "UTF-8",  "ISO-2022-JP", "GB18030"};
constexpr size_t kPages = sizeof kCodePages / sizeof kCodePages[0];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t page = data[0] % kPages;
  const size_t room = data[1];
  const uint8_t table = data[2];
  setenv("ZEV_CODEPAGE", kCodePages[page], 1);
  std::vector<char16_t> text((size - 3) / 2 + 1, 0);
  std::memcpy(text.data(), data + 3, (size - 3) / 2 * 2);
  size_t n = 0;
  while (text[n] != 0) ++n;

  // A bounded output: exactly the room given, so any write past it is caught.
  std::unique_ptr<uint8_t[]> out(new uint8_t[room ? room : 1]);
  const zev::platform::Conversion conversion =
      zev::platform::wide_to_multibyte(text.data(), n, table, out.get(), room);
  if (conversion.count > room || conversion.unknown_code_page) std::abort();

  uint32_t count = 0;
  std::unique_ptr<uint8_t[]> whole = zev::convert_text(text.data(), table, &count);
  if (!whole) std::abort();
  // Single- and double-byte code pages never need more than two bytes per code unit.
  if (page < 4 && count > 2 * n) std::abort();
  return 0;
}
