// SPDX-License-Identifier: MIT
// A handle's text as the builder makes it: each call's blocks before its characters, the
// tables chosen (ESC t in the base block, then at each change) or the one set, no command in
// the text, and a text given in pieces over several calls printing its characters in the same
// tables as the whole text would, each piece with its own modes, wherever the pieces are cut.
#include "print/text_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "print/driver_id.h"
#include "print/text.h"
#include "support/fake_clock.h"
#include "support/scripted_port.h"
#include "zev.h"

namespace zev::test {
namespace {

// German, Polish, Greek, Russian and Turkish words on one line, in UTF-8.
const std::string kFiveLanguages =
    "Gr\u00FC\u00DFe Za\u017C\u00F3\u0142\u0107 \u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 "
    "\u041F\u0440\u0438\u0432\u0435\u0442 G\u00FCnayd\u0131n \u011F\u015F\n";

// What the builder's bytes print: the characters with the table each goes out in, and the
// modes of each call's blocks, in order.
struct Printed {
  struct Dot {
    uint8_t table;
    uint8_t byte;
    bool operator==(const Dot&) const = default;
  };
  std::vector<Dot> characters;
  std::vector<int32_t> alignments;  // of each call's blocks
  std::vector<uint8_t> block_tables;
  std::string error;
};

class TextStreamTest : public ::testing::Test {
 protected:
  Bytes blocks(uint8_t table, const TextModes& modes = {}) {
    uint8_t base[kBaseModeSize] = {}, align[kAlignModeSize] = {}, size[kSizeModeSize] = {};
    build_base_mode(modes.attribute, table, modes.international_set, base);
    build_align_mode(modes.alignment, align);
    build_size_mode(modes.size, size);
    Bytes all(base, base + kBaseModeSize);
    all.insert(all.end(), align, align + kAlignModeSize);
    all.insert(all.end(), size, size + kSizeModeSize);
    return all + id();
  }
  Bytes id() {
    uint8_t buffer[1024] = {};
    return Bytes(buffer, buffer + build_driver_id(buffer));
  }
  // Reads the bytes back: a NUL starts a call's blocks (the text has none), ESC t changes the
  // table, every other byte is a character.
  Printed read(const Bytes& bytes) {
    Printed p;
    const size_t block_size = kBaseModeSize + kAlignModeSize + kSizeModeSize + id().size();
    uint8_t table = 0xFF;
    for (size_t i = 0; i < bytes.size();) {
      if (bytes[i] == 0x00) {
        if (i + block_size > bytes.size()) return p.error = "a block cut short", p;
        table = bytes[i + 10];
        p.block_tables.push_back(table);
        p.alignments.push_back(bytes[i + 14] == 0x1B ? bytes[i + 16] : -1);
        i += block_size;
      } else if (bytes[i] == 0x1B) {
        if (i + 2 >= bytes.size() || bytes[i + 1] != 't') return p.error = "ESC other than t", p;
        table = bytes[i + 2];
        i += 3;
      } else if (bytes[i] < 0x20 && bytes[i] != '\n' && bytes[i] != '\r' && bytes[i] != '\t') {
        return p.error = "a control byte in the text", p;
      } else {
        if (table == 0xFF) return p.error = "a character before any block", p;
        p.characters.push_back({table, bytes[i]});
        ++i;
      }
    }
    return p;
  }

  FakeClock clock;  // the identification block stays the same through a test
  TextStream stream;
};

TEST_F(TextStreamTest, AWholeTextGoesOutBehindItsBlocks) {
  const TextModes centred{ZEV_ALIGN_CENTER, ZEV_TEXT_EMPHASIZED, ZEV_TEXT_DOUBLE, 2};
  struct Case {
    std::string text;
    std::optional<uint8_t> table;
    TextModes modes;
    Bytes bytes;  // after the blocks
    uint8_t block_table;
    const char* why;
  } cases[] = {
      {"Hi\n", {}, {}, hex("48 69 0A"), 0, "ASCII in the start table"},
      {"Hi", {}, centred, hex("48 69"), 0, "the call's modes in its blocks"},
      {"", {}, {}, {}, 0, "no text: the blocks alone"},
      {"\u017C\u00F3\u0142w", {}, {}, hex("BE A2 88 77"), 18, "Polish: PC852 in the base block"},
      {"a \u03BB \u0416",
       {},
       {},
       hex("61 20 A2 20 1B 74 11 86"),
       14,
       "Greek in PC737, then ESC t 17 for the Russian"},
      {"\u4E2D!", {}, {}, hex("3F 21"), 0, "a character no table holds: '?' in the start table"},
      {"\x1B@\x1Dp\x07\t\r\n\x7F",
       {},
       {},
       hex("3F 40 3F 70 3F 09 0D 0A 3F"),
       0,
       "control bytes but HT, CR, LF as '?'"},
      {"Gr\u00FC\u00DF \u017C",
       16,
       {},
       hex("47 72 FC DF 20 3F"),
       16,
       "a table set: WPC1252, what it lacks as '?'"},
      {"\u017C\u00F3\u0142", 18, {}, hex("BE A2 88"), 18, "PC852 set"},
      {"\x1B\x74\x11", 18, {}, hex("3F 74 3F"), 18, "no ESC t from the text in a set table"},
      {"\xFF"
       "a\xC3",
       {},
       {},
       hex("3F 61 3F"),
       0,
       "what is not UTF-8 as '?'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Bytes out;
    stream.take(c.text.c_str(), c.modes, c.table, false, out);
    EXPECT_EQ(to_hex(out), to_hex(blocks(c.block_table, c.modes) + c.bytes));
    EXPECT_FALSE(stream.holding());
  }
  // A null text prints as the empty one.
  Bytes out;
  stream.take(nullptr, {}, {}, false, out);
  EXPECT_EQ(to_hex(out), to_hex(blocks(0)));
}

TEST_F(TextStreamTest, PiecesCutAnywherePrintInTheTablesOfTheWholeText) {
  Bytes whole;
  stream.take(kFiveLanguages.c_str(), {}, {}, false, whole);
  const Printed expected = read(whole);
  ASSERT_EQ(expected.error, "");
  ASSERT_EQ(expected.block_tables, (std::vector<uint8_t>{18}));
  // Cut into two pieces at every byte (inside UTF-8 sequences too), then three: the same
  // characters in the same tables, and each call's blocks with its own alignment.
  for (size_t a = 0; a <= kFiveLanguages.size(); ++a) {
    for (size_t b : {a, (a + kFiveLanguages.size()) / 2, kFiveLanguages.size()}) {
      SCOPED_TRACE("cut at " + std::to_string(a) + " and " + std::to_string(b));
      const std::string pieces[] = {kFiveLanguages.substr(0, a), kFiveLanguages.substr(a, b - a),
                                    kFiveLanguages.substr(b)};
      Bytes out;
      for (int i = 0; i < 3; ++i) {
        stream.take(pieces[i].c_str(), {i, 0, 0, 0}, {}, i < 2, out);
      }
      const Printed printed = read(out);
      ASSERT_EQ(printed.error, "");
      ASSERT_EQ(printed.characters, expected.characters);
      EXPECT_EQ(printed.alignments, (std::vector<int32_t>{0, 1, 2}));
      EXPECT_FALSE(stream.holding());
    }
  }
}

TEST_F(TextStreamTest, APieceWaitsOnlyForWhatItsChoiceNeeds) {
  struct Case {
    std::string first;
    size_t sent_now;  // characters of the first piece that go out with it
    const char* why;
  } cases[] = {
      {"Name: ", 0, "the start of a text waits: its table depends on what follows"},
      {std::string(300, 'a'), 300, "a choice that saw its whole look ahead goes out"},
      {"\u00C4pfel " + std::string(300, 'b'), 306, "the table in use goes on without waiting"},
      {"ab\xC3", 0, "a UTF-8 sequence cut at the end waits for its last byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Bytes out;
    stream.take(c.first.c_str(), {}, {}, true, out);
    EXPECT_EQ(read(out).characters.size(), c.sent_now);
    EXPECT_EQ(stream.holding(), c.sent_now == 0);
    stream.finish(out);
    EXPECT_FALSE(stream.holding());
  }
  // The held start goes out with the next piece, behind its own blocks and in its own modes.
  Bytes out;
  stream.take("Name: ", {ZEV_ALIGN_LEFT, 0, 0, 0}, {}, true, out);
  EXPECT_TRUE(out.empty());
  stream.take("\u017C\n", {ZEV_ALIGN_RIGHT, ZEV_TEXT_EMPHASIZED, 0, 0}, {}, false, out);
  const TextModes bold{ZEV_ALIGN_RIGHT, ZEV_TEXT_EMPHASIZED, 0, 0};
  EXPECT_EQ(to_hex(out),
            to_hex(blocks(18) + text_bytes("Name: ") + blocks(18, bold) + hex("BE 0A")));
  // A cut sequence that the text never completes prints as one '?' when it ends.
  out.clear();
  stream.take("ab\xC5", {}, {}, true, out);
  stream.finish(out);
  EXPECT_EQ(to_hex(out), to_hex(blocks(0) + hex("61 62 3F")));
}

TEST_F(TextStreamTest, AnotherTableEndsAnOpenText) {
  Bytes out;
  stream.take("Za\u017C", {}, {}, true, out);
  stream.take("\u00DF", {}, 16, false, out);
  EXPECT_EQ(to_hex(out), to_hex(blocks(18) + hex("5A 61 BE") + blocks(16) + hex("DF")));
  // A call without characters between pieces sends its blocks in its turn.
  out.clear();
  stream.take("x", {ZEV_ALIGN_LEFT, 0, 0, 0}, {}, true, out);
  stream.take("", {ZEV_ALIGN_CENTER, 0, 0, 0}, {}, true, out);
  stream.take("y", {ZEV_ALIGN_RIGHT, 0, 0, 0}, {}, false, out);
  EXPECT_EQ(to_hex(out), to_hex(blocks(0) + text_bytes("x") + blocks(0, {ZEV_ALIGN_CENTER}) +
                                blocks(0, {ZEV_ALIGN_RIGHT}) + text_bytes("y")));
}

}  // namespace
}  // namespace zev::test
