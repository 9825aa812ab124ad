// SPDX-License-Identifier: MIT
// Fuzzes the barcode command builders with arbitrary data, codes and sizes: a result is 0 or
// 500, nothing is written past the command, and an accepted command frames the data whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "barcode/barcode.h"
#include "zev.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void check_linear(const std::string& data, const uint8_t* out, uint32_t count) {
  static const uint8_t kFixed[][2] = {{0, 0x00},  {1, 0x00},  {2, 0x1B},  {3, 0x61},  {5, 0x1D},
                                      {6, 0x48},  {8, 0x1D},  {9, 0x66},  {10, 0x01}, {11, 0x1D},
                                      {12, 0x68}, {14, 0x1D}, {15, 0x77}, {17, 0x1D}, {18, 0x6B}};
  check(count >= 21 && count <= 21 + 255);
  for (const auto& f : kFixed) check(out[f[0]] == f[1]);
  check(out[4] <= 2 && out[7] <= 2);
  check(out[20] == count - 21);
  // The data closes the command, whole; only CODE128 may carry two bytes in front of it.
  check(count - 21 == data.size() ||
        (out[19] == 'I' && count - 21 == data.size() + 2 && out[21] == 0x7B && out[22] == 'A'));
  check(std::memcmp(out + count - data.size(), data.data(), data.size()) == 0);
}

void check_symbol(const std::string& data, const uint8_t* out, uint32_t count) {
  size_t at = 0;
  int stores = 0;
  size_t last = 0;
  while (at < count) {
    check(count - at >= 8 && out[at] == 0x1D && out[at + 1] == 0x28 && out[at + 2] == 0x6B);
    const size_t length = out[at + 3] | out[at + 4] << 8;
    check(length >= 3 && at + 5 + length <= count);
    check(out[at + 5] == out[5]);  // one symbol throughout
    if (out[at + 6] == 0x50) {
      ++stores;
      check(out[at + 7] == 0x30 && length - 3 == data.size());
      check(std::memcmp(out + at + 8, data.data(), data.size()) == 0);
    }
    last = at;
    at += 5 + length;
  }
  check(at == count && stores == 1);
  check(std::memcmp(out + last + 3, "\x03\x00", 2) == 0 && out[last + 6] == 0x51 &&
        out[last + 7] == 0x30);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 5) return 0;
  const int32_t code = 100 + input[0] % 110;  // 100 to 209: every code and its neighbours
  const int32_t width = static_cast<int8_t>(input[1]);
  const int32_t height = static_cast<int8_t>(input[2]) * 3;
  const int32_t alignment = static_cast<int8_t>(input[3]);
  const int32_t position = static_cast<int8_t>(input[4]);
  std::string data(reinterpret_cast<const char*>(input + 5), size - 5);
  data.resize(std::strlen(data.c_str()));

  // A buffer of exactly the command size on the heap, so that any write past it is caught.
  constexpr uint8_t kUnwritten = 0xA5;
  auto raw = std::make_unique<uint8_t[]>(zev::kBarcodeBufferSize);
  std::memset(raw.get(), kUnwritten, zev::kBarcodeBufferSize);
  auto& buffer = *reinterpret_cast<zev::BarcodeBuffer*>(raw.get());
  uint32_t count = 0;
  const bool two_d = code == ZEV_PDF417 || (code >= ZEV_QR && code <= ZEV_MAXICODE_MODE4);
  const int result =
      two_d ? zev::build_two_dimensional_symbol(data.c_str(), code, width, buffer, count)
            : zev::build_linear_barcode(data.c_str(), code, height, width, alignment, position,
                                        buffer, count);
  check(result == ZEV_OK || result == ZEV_ERR_BARCODE);
  if (result != ZEV_OK) {
    // Two-dimensional data is refused only when its command could not fit.
    check(!two_d || data.size() > 1024 - 48);
    return 0;
  }
  check(count <= zev::kBarcodeBufferSize);
  for (size_t i = count; i < zev::kBarcodeBufferSize; ++i) check(raw[i] == kUnwritten);
  if (two_d) {
    check_symbol(data, raw.get(), count);
  } else {
    check_linear(data, raw.get(), count);
  }
  return 0;
}
