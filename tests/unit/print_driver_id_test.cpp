// SPDX-License-Identifier: MIT
// The driver identification block: its layout rule, checked over many ticks, and that the
// tick alone decides the block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "print/driver_id.h"
#include "support/fake_clock.h"
#include "support/scripted_port.h"

namespace zev::test {
namespace {

// The fixed pieces, as the virtual printer knows them too.
const Bytes kIntroducer = hex("1F 5A");
const Bytes kSeparator = hex("1F 7C");
const std::string kText = "ZEV-MOBILE-PRINTER-DRIVER-2026";
const char* const kValues[5] = {"9A 01 C3", "B4 02 D5", "C7 03 E1", "D2 04 F6", "E9 05 8B"};

Bytes build() {
  uint8_t buffer[1024];
  std::memset(buffer, 0xEE, sizeof buffer);
  const uint32_t length = build_driver_id(buffer);
  EXPECT_EQ(buffer[length], 0xEE) << "nothing written past the block";
  return Bytes(buffer, buffer + length);
}

TEST(PrintDriverIdTest, EveryBlockFollowsTheLayoutRule) {
  FakeClock clock;
  std::set<int> selectors;
  std::set<int> lengths;
  for (int tick = 0; tick < 3000; ++tick) {
    clock.advance(tick % 7 == 0 ? 1 : 13);  // neighbouring and distant ticks
    const Bytes block = build();
    SCOPED_TRACE(to_hex(block));
    ASSERT_GE(block.size(), 18u);
    ASSERT_LE(block.size(), 25u);
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 2), kIntroducer);
    EXPECT_EQ(Bytes(block.begin() + 3, block.begin() + 5), kSeparator);
    const int a = block[2];
    const int b = block[5];
    EXPECT_TRUE(a >= 0x21 && a <= 0x7E) << a;
    EXPECT_TRUE(b >= 0x21 && b <= 0x7E) << b;
    EXPECT_NE(a, b);
    const int k = (a + b) % 5;
    const int l = 12 + ((a ^ b) % 8);
    EXPECT_EQ(block.size(), static_cast<size_t>(l + 6));
    // The first k + 2 characters, the value of k, then the text goes on unbroken.
    const std::string first(block.begin() + 6, block.begin() + 8 + k);
    const Bytes value(block.begin() + 8 + k, block.begin() + 11 + k);
    const std::string second(block.begin() + 11 + k, block.end());
    EXPECT_EQ(to_hex(value), kValues[k]);
    EXPECT_EQ(first + second, kText.substr(0, l - 3));
    selectors.insert(k);
    lengths.insert(l);
  }
  EXPECT_EQ(selectors.size(), 5u);  // every value and every length turns up
  EXPECT_EQ(lengths.size(), 8u);
}

TEST(PrintDriverIdTest, TheTickAloneDecidesTheBlock) {
  FakeClock clock;
  const Bytes first = build();
  std::srand(12345);  // the process-wide generator plays no part
  (void)std::rand();
  EXPECT_EQ(build(), first);

  std::set<Bytes> blocks;
  for (int i = 0; i < 50; ++i) {
    clock.advance(1);
    blocks.insert(build());
  }
  EXPECT_GE(blocks.size(), 45u);  // other ticks give other random values
}

}  // namespace
}  // namespace zev::test
