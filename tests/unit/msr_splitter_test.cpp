// SPDX-License-Identifier: MIT
// The plain-packet splitter as a table: which tracks a header names, where each scan stops,
// the 'D' exception, the 150-byte cut, and the joined full-track text.
#include <gtest/gtest.h>

#include <string>

#include "msr/plain_packet.h"
#include "support/msr_support.h"

namespace zev::test {
namespace {

struct SplitCase {
  char header;
  std::string body;      // the bytes after the header, as collected
  std::string track[3];  // each track's bytes
  uint32_t mask;
  std::string full;
  const char* why;
};

std::string repeat(char c, size_t n) { return std::string(n, c); }

TEST(MsrSplitterTest, SplitsTracksAsTheHeaderNamesThem) {
  const SplitCase cases[] = {
      {'A',
       "xyz1234" + ETX + LF,
       {"1234", "", ""},
       1,
       "1234" + FS + FS + FS,
       "one track after 3 bytes that are not interpreted"},
      {'C',
       "wxyzAB" + FS + "CD" + ETX + LF,
       {"AB", "CD", ""},
       3,
       "AB" + FS + "CD" + FS + FS,
       "two tracks after 4 bytes"},
      {'F',
       "wxyz" + kTrack1 + FS + FS + kTrack3 + ETX + LF,
       {kTrack1, "", kTrack3},
       5,
       kTrack1 + FS + FS + kTrack3 + FS,
       "empty track 2 between two separators: no flag"},
      {'F',
       "wxyz" + kTrack1 + FS + kTrack2 + FS + kTrack3 + ETX + LF,
       {kTrack1, kTrack2, kTrack3},
       7,
       kTrack1 + FS + kTrack2 + FS + kTrack3 + FS,
       "a whole card with its sentinels"},
      {'E',
       "wxyz" + kTrack2Bare + FS + "0141111111111111111" + ETX + LF,
       {"", kTrack2Bare, "0141111111111111111"},
       6,
       FS + kTrack2Bare + FS + "0141111111111111111" + FS,
       "tracks 2 and 3, sentinels stripped"},
      {'B',
       "xyz" + kTrack2 + ETX + "trailing" + LF,
       {"", kTrack2, ""},
       2,
       FS + kTrack2 + FS + FS,
       "bytes between 03 and 0A are not interpreted"},
      {'A', "xyz" + ETX + LF, {"", "", ""}, 0, FS + FS + FS, "03 right away: empty, no flag"},
      {'D',
       "xyz" + ETX + LF,
       {"", "", ""},
       4,
       FS + FS + FS,
       "header D flags track 3 even when it is empty"},
      {'E',
       "wxyz" + FS + ETX + LF,
       {"", "", ""},
       0,
       FS + FS + FS,
       "the exception is header D's alone"},
      {'G',
       "wxyz" + kTrack1 + ETX + LF,
       {"", "", ""},
       0,
       FS + FS + FS,
       "a header that names no tracks stores none"},
      {'C',
       "wxyz" + repeat('1', 151) + FS + "22" + ETX + LF,
       {repeat('1', 150), FS + "22", ""},
       3,
       repeat('1', 150) + FS + FS + "22" + FS + FS,
       "151 bytes: cut at 150, the 151st skipped, track 2 starts with the separator"},
      {'C',
       "wxyz" + repeat('1', 150) + FS + "22" + ETX + LF,
       {repeat('1', 150), "22", ""},
       3,
       repeat('1', 150) + FS + "22" + FS + FS,
       "exactly 150 bytes: the byte at the stop (the separator) is skipped"},
      {'B',
       "xyz" + kTrack2 + LF,
       {"", kTrack2 + LF, ""},
       2,
       FS + kTrack2 + LF + FS + FS,
       "a last track without 03 runs to the end, 0A included"},
      {'C',
       "wxyzAB" + ETX + LF,
       {"AB" + ETX + LF, "", ""},
       3,
       "AB" + ETX + LF + FS + FS + FS,
       "no separator: track 1 takes the rest, track 2 scans zeros and is flagged"},
      {'A',
       LF,
       {"", "", ""},
       1,
       FS + FS + FS,
       "a packet cut short: the scan takes the zeros past its end"},
      {'C',
       "wxyzAB" + std::string(1, '\0') + "CD" + FS + "EF" + ETX + LF,
       {"AB" + std::string(1, '\0') + "CD", "EF", ""},
       3,
       "AB" + FS + "EF" + FS + FS,
       "a zero byte inside a track ends its part of the full text"},
      {'F',
       repeat('x', 1023) + LF,
       {repeat('x', 150), repeat('x', 150), repeat('x', 150)},
       7,
       repeat('x', 150) + FS + repeat('x', 150) + FS + repeat('x', 150) + FS,
       "no terminators at all: three cut tracks, the longest full text (453 bytes)"},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.why);
    PlainPacket packet;
    std::memset(&packet, 0xEE, sizeof packet);
    split_plain_packet(static_cast<uint8_t>(c.header),
                       reinterpret_cast<const uint8_t*>(c.body.data()), c.body.size(), &packet);
    for (int t = 0; t < 3; ++t) {
      SCOPED_TRACE(t + 1);
      // The track's bytes, then nothing but zeros up to the end of its 200 bytes.
      std::string expected = c.track[t];
      expected.resize(ZEV_TRACK_SIZE, '\0');
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(packet.track[t]), ZEV_TRACK_SIZE),
                expected);
    }
    EXPECT_EQ(packet.mask, c.mask);
    ASSERT_LE(packet.full_length, ZEV_FULL_TRACK_SIZE);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(packet.full), packet.full_length), c.full);
  }
}

TEST(MsrSplitterTest, CountsTheZerosItTakesButKeepsThemOutOfTheText) {
  // Header 'C' without a separator: track 1 takes 150 bytes (its text and zeros), track 2
  // scans 150 zeros. Both are flagged because the scans took bytes.
  const std::string body = "wxyzAB" + ETX + LF;
  PlainPacket packet;
  split_plain_packet('C', reinterpret_cast<const uint8_t*>(body.data()), body.size(), &packet);
  EXPECT_EQ(packet.taken[0], 150u);
  EXPECT_EQ(packet.taken[1], 150u);
  EXPECT_EQ(packet.taken[2], 0u);
}

}  // namespace
}  // namespace zev::test
