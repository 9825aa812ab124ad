// SPDX-License-Identifier: MIT
// The driver identification block sent before every text. Its fixed pieces and the rule
// that cuts them are written down here, once; the virtual printer recognises the block by
// the same rule and does not print it.
#include "print/driver_id.h"

#include <cstring>
#include <random>

#include "platform/platform.h"

namespace zev {
namespace {

// Block layout: introducer, A, separator, B, text[0, k + 2), value[k], the next L - k - 5
// characters of the text. Length L + 6, from 18 to 25 bytes.
constexpr uint8_t kIntroducer[2] = {0x1F, 0x5A};
constexpr uint8_t kSeparator[2] = {0x1F, 0x7C};
constexpr char kIdentificationText[] = "ZEV-MOBILE-PRINTER-DRIVER-2026";
static_assert(sizeof kIdentificationText - 1 == 30);
constexpr uint8_t kValues[5][3] = {
    {0x9A, 0x01, 0xC3}, {0xB4, 0x02, 0xD5}, {0xC7, 0x03, 0xE1},
    {0xD2, 0x04, 0xF6}, {0xE9, 0x05, 0x8B},
};

// A and B are printable ASCII, and B differs from A.
constexpr uint32_t kLowest = 0x21;
constexpr uint32_t kHighest = 0x7E;

uint8_t draw(std::minstd_rand& g, int avoid) {
  for (;;) {
    const uint32_t value = g() % 256;
    if (value >= kLowest && value <= kHighest && static_cast<int>(value) != avoid) {
      return static_cast<uint8_t>(value);
    }
  }
}

}  // namespace

uint32_t build_driver_id(uint8_t* buffer) {
  // A generator local to this call, seeded from the tick count: the same tick gives the
  // same block, and no other user of a process-wide generator can change or race with it.
  std::minstd_rand g(platform::tick_count());
  const uint8_t a = draw(g, -1);
  const uint8_t b = draw(g, a);
  const uint32_t k = (a + b) % 5;
  const uint32_t l = 12 + ((a ^ b) % 8);

  uint8_t* p = buffer;
  std::memcpy(p, kIntroducer, 2);
  p += 2;
  *p++ = a;
  std::memcpy(p, kSeparator, 2);
  p += 2;
  *p++ = b;
  std::memcpy(p, kIdentificationText, k + 2);
  p += k + 2;
  std::memcpy(p, kValues[k], 3);
  p += 3;
  std::memcpy(p, kIdentificationText + k + 2, l - k - 5);
  p += l - k - 5;
  return static_cast<uint32_t>(p - buffer);
}

}  // namespace zev
