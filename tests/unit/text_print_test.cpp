// SPDX-License-Identifier: MIT
// PrintText byte for byte: the three mode blocks, the identification block before the
// text, the code table settings, the state gate and a short write at every block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "print/driver_id.h"
#include "support/bmp_writer.h"
#include "support/environment.h"
#include "support/printer_fixture.h"
#include "support/scoped_code_page.h"

namespace zev::test {
namespace {

class TextPrintTest : public PrinterFixture {
 protected:
  // The identification block that a print at the current tick carries.
  Bytes driver_id() {
    uint8_t buffer[1024] = {};
    const uint32_t length = build_driver_id(buffer);
    return Bytes(buffer, buffer + length);
  }
  static Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  }
  ScopedCodePage code_page{nullptr};  // the default code page for every test
};

struct ModeCase {
  int32_t attribute;
  int32_t alignment;
  int32_t size;
  const char* base_mode;
  const char* align_mode;
  const char* size_mode;
  const char* why;
};

TEST_F(TextPrintTest, SendsTheModeBlocksTheIdentificationBlockAndTheText) {
  const ModeCase cases[] = {
      {0, 0, 0, "00 00 1B 21 00 1D 42 00 1B 74 00 1B 52 00", "1B 61 00", "1D 21 00", "plain"},
      {1, 0, 0, "00 00 1B 21 01 1D 42 00 1B 74 00 1B 52 00", "1B 61 00", "1D 21 00", "font B"},
      {2, 0, 0, "00 00 1B 21 08 1D 42 00 1B 74 00 1B 52 00", "1B 61 00", "1D 21 00", "emphasized"},
      {4, 0, 0, "00 00 1B 21 80 1D 42 00 1B 74 00 1B 52 00", "1B 61 00", "1D 21 00", "underline"},
      {8, 0, 0, "00 00 1B 21 00 1D 42 01 1B 74 00 1B 52 00", "1B 61 00", "1D 21 00",
       "reverse: GS B 1, no mode bit"},
      {5, 0, 0, "00 00 1B 21 81 1D 42 00 1B 74 00 1B 52 00", "1B 61 00", "1D 21 00",
       "font B and underline"},
      {15, 0, 0, "00 00 1B 21 89 1D 42 01 1B 74 00 1B 52 00", "1B 61 00", "1D 21 00",
       "every attribute"},
      {16, 0, 0, "00 00 1B 21 00 1D 42 00 1B 74 00 1B 52 00", "1B 61 00", "1D 21 00",
       "bit 4 is ignored"},
      {-1, 0, 0, "00 00 1B 21 89 1D 42 01 1B 74 00 1B 52 00", "1B 61 00", "1D 21 00",
       "all bits: only the four meant ones count"},
      {0, 1, 0, "00 00 1B 21 00 1D 42 00 1B 74 00 1B 52 00", "1B 61 01", "1D 21 00", "centred"},
      {0, 2, 0, "00 00 1B 21 00 1D 42 00 1B 74 00 1B 52 00", "1B 61 02", "1D 21 00", "right"},
      {0, 3, 0, "00 00 1B 21 00 1D 42 00 1B 74 00 1B 52 00", "00 00 00", "1D 21 00",
       "alignment 3: no alignment command"},
      {0, -1, 0, "00 00 1B 21 00 1D 42 00 1B 74 00 1B 52 00", "00 00 00", "1D 21 00",
       "alignment -1: no alignment command"},
      {0, 0, 0x111, "00 00 1B 21 00 1D 42 00 1B 74 00 1B 52 00", "1B 61 00", "1D 21 11",
       "size: the low byte only"},
      {0, 0, -1, "00 00 1B 21 00 1D 42 00 1B 74 00 1B 52 00", "1B 61 00", "1D 21 FF",
       "size -1: FF unchecked"},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.why);
    port->clear_written();
    ASSERT_EQ(printer->print_text(u"Hi", c.alignment, c.attribute, c.size), ZEV_OK);
    // Nothing is appended to the text: no terminator, no line feed.
    EXPECT_EQ(to_hex(port->written()), to_hex(join({hex(c.base_mode), hex(c.align_mode),
                                                    hex(c.size_mode), driver_id(), hex("48 69")})));
    EXPECT_EQ(port->write_calls().size(), 1u);  // the blocks and the text in one write
  }
}

TEST_F(TextPrintTest, CodeTableAndInternationalSetAreStoredAsSignedBytes) {
  struct Case {
    int32_t character_set;
    int32_t inter_set;
    const char* sent;  // bytes 8 to 13 of the base-mode block
    int32_t read_character_set;
    int32_t read_inter_set;
  };
  const Case cases[] = {
      {0, 0, "1B 74 00 1B 52 00", 0, 0},
      {200, 3, "1B 74 C8 1B 52 03", -56, 3},
      {256, -3, "1B 74 00 1B 52 FD", 0, -3},
      {0x17F, 0x180, "1B 74 7F 1B 52 80", 127, -128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    port->clear_written();
    printer->printing().set_code_table(c.character_set);
    printer->printing().set_international_set(c.inter_set);
    EXPECT_TRUE(port->written().empty());  // the setters send nothing
    EXPECT_EQ(printer->printing().code_table(), c.read_character_set);
    EXPECT_EQ(printer->printing().international_set(), c.read_inter_set);
    ASSERT_EQ(printer->print_text(u"", 0, 0, 0), ZEV_OK);
    const Bytes sent = port->written();
    ASSERT_GE(sent.size(), 14u);
    EXPECT_EQ(to_hex(Bytes(sent.begin() + 8, sent.begin() + 14)), c.sent);
  }
}

TEST_F(TextPrintTest, EmptyAndNullTextsSendEverythingButText) {
  const Bytes modes = hex("00 00 1B 21 00 1D 42 00 1B 74 00 1B 52 00 1B 61 00 1D 21 00");
  {
    SCOPED_TRACE("empty text");
    EXPECT_EQ(printer->print_text(u"", 0, 0, 0), ZEV_OK);
    EXPECT_EQ(port->written(), join({modes, driver_id()}));
  }
  {
    SCOPED_TRACE("null text prints as the empty text");
    port->clear_written();
    EXPECT_EQ(printer->print_text(nullptr, 0, 0, 0), ZEV_OK);
    EXPECT_EQ(port->written(), join({modes, driver_id()}));
  }
}

TEST_F(TextPrintTest, AnUnknownCodePageSendsNothingFailsAndIsTraced) {
  TempDir dir;
  const std::string path = dir.path() + "/trace.txt";
  set_environment("ZEV_TRACE", path.c_str());
  ScopedCodePage unknown("NO-SUCH-CODE-PAGE");
  for (const char16_t* text : {u"abc", u""}) {
    port->clear_written();
    EXPECT_EQ(printer->print_text(text, 0, 0, 0), ZEV_ERR_WRITE);
    EXPECT_EQ(port->written(), Bytes());
  }
  set_environment("ZEV_TRACE", nullptr);
  const std::string trace = read_file(path);
  EXPECT_NE(trace.find("Unknown Code Page NO-SUCH-CODE-PAGE"), std::string::npos) << trace;
}

TEST_F(TextPrintTest, TextGoesOutInTheCodePageOfItsCodeTable) {
  struct Case {
    const char* code_page;  // ZEV_CODEPAGE, null for unset
    int32_t table;          // SetCharacterSet
    std::u16string text;
    const char* bytes;
  };
  const Case cases[] = {
#if !defined(_WIN32)  // on Windows the text is in the ANSI code page, whatever the table
    {nullptr, 0, u"\u00C4 \u20AC\u4E2D", "8E 20 3F 3F"},  // PC437 has no euro
    {nullptr, 16, u"\u00C4 \u20AC\u4E2D", "C4 20 80 3F"},
    {nullptr, 18, u"\u0142", "88"},
#endif
    {"CP437", 16, u"\u00C4\u2591", "8E B0"},  // the named code page wins
    {"CP949", 0, u"\uD55C\uAD6D!", "C7 D1 B1 B9 21"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    ScopedCodePage page(c.code_page);
    printer->printing().set_code_table(c.table);
    port->clear_written();
    ASSERT_EQ(printer->print_text(c.text.c_str(), 0, 0, 0), ZEV_OK);
    const Bytes sent = port->written();
    const size_t head = 20 + driver_id().size();
    ASSERT_GE(sent.size(), head);
    EXPECT_EQ(to_hex(Bytes(sent.begin() + head, sent.end())), c.bytes);
  }
}

TEST_F(TextPrintTest, ALongTextGoesOutInOneWriteUpToItsLimit) {
  for (size_t length : {size_t{300}, size_t{kWritePiece}, size_t{2 * kWritePiece + 7}}) {
    SCOPED_TRACE(length);
    port->clear_written();
    const std::u16string text(length, u'x');
    ASSERT_EQ(printer->print_text(text.c_str(), 0, 0, 0), ZEV_OK);
    const size_t all = 20 + driver_id().size() + length;
    ASSERT_EQ(port->written().size(), all);
    std::vector<size_t> calls;
    for (size_t left = all; left > 0; left -= calls.back()) {
      calls.push_back(std::min<size_t>(left, kWritePiece));
    }
    EXPECT_EQ(port->write_calls(), calls);
  }
}

TEST_F(TextPrintTest, AShortWriteAtAnyBlockGives300AndSendsNothingBehindIt) {
  const Bytes base = hex("00 00 1B 21 00 1D 42 00 1B 74 00 1B 52 00");
  const Bytes align = hex("1B 61 00");
  const Bytes size = hex("1D 21 00");
  const Bytes id = driver_id();
  const Bytes text = text_bytes("Hello");
  struct Case {
    Bytes sent;         // what the port takes of the one write
    const char* trace;  // names the block it stopped in, and what went out of it
    const char* why;
  };
  const Case cases[] = {
      {{}, "pszBaseMode Write Failed = 0", "base-mode block refused"},
      {Bytes(base.begin(), base.begin() + 13), "pszBaseMode Write Failed = 13",
       "base-mode block one byte short"},
      {join({base, Bytes(align.begin(), align.begin() + 2)}), "pszAlignMode Write Failed = 2",
       "alignment block short"},
      {join({base, align}), "pszTsMode Write Failed = 0", "size block refused"},
      {join({base, align, size, Bytes(id.begin(), id.begin() + 10)}), "Write Failed = 10",
       "identification block short"},
      {join({base, align, size, id, text_bytes("He")}), "Write Failed = 2", "text short"},
  };
  TempDir dir;
  const std::string path = dir.path() + "/trace.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    use_port(std::make_shared<ScriptedPort>());
    port->accept_only(c.sent.size());
    set_environment("ZEV_TRACE", path.c_str());
    EXPECT_EQ(printer->print_text(u"Hello", 0, 0, 0), ZEV_ERR_WRITE);
    set_environment("ZEV_TRACE", nullptr);
    EXPECT_EQ(to_hex(port->written()), to_hex(c.sent));
    EXPECT_EQ(port->write_calls().size(), 1u);     // no write after the short one
    EXPECT_EQ(printer->state(), ZEV_STATE_READY);  // the state is left as it was
    const std::string trace = read_file(path);
    EXPECT_NE(trace.find(std::string("* Error : CZevPtr : ") + c.trace + "\n"), std::string::npos)
        << trace;
    std::remove(path.c_str());
  }
}

TEST_F(TextPrintTest, WaitsForTheLineOnceAfterItsLastByte) {
  // The blocks and the text go out in one write, which then waits for the line to take
  // everything, also without text. A line that does not take it all in time gives 300.
  const char16_t* const texts[] = {u"Hi", u"", nullptr};
  for (const char16_t* text : texts) {
    SCOPED_TRACE(text ? "text" : "null text");
    port->drain_leaves = 0;
    port->clear_written();
    const size_t before = port->drains().size();
    ASSERT_EQ(printer->print_text(text, 0, 0, 0), ZEV_OK);
    const std::vector<size_t> drains = port->drains();
    EXPECT_EQ(std::vector<size_t>(drains.begin() + static_cast<ptrdiff_t>(before), drains.end()),
              std::vector<size_t>{port->written().size()});
    port->drain_leaves = 3;
    EXPECT_EQ(printer->print_text(text, 0, 0, 0), ZEV_ERR_WRITE);
  }
}

TEST_F(TextPrintTest, RefusesWith32UnlessReady) {
  for (int32_t state :
       {ZEV_STATE_MSR_ARMED, ZEV_STATE_UNKNOWN, ZEV_STATE_NOT_OPEN, ZEV_STATE_COVER_OPEN,
        ZEV_STATE_PAPER_END, ZEV_STATE_ERROR | ZEV_STATE_PAPER_END}) {
    SCOPED_TRACE(state);
    printer->status().set_state(state);
    EXPECT_EQ(printer->print_text(u"Hi", 0, 0, 0), ZEV_ERR_NOT_READY);
    EXPECT_TRUE(port->written().empty());
    EXPECT_EQ(printer->state(), state);
  }
  // The settings do not look at the state.
  printer->status().set_state(ZEV_STATE_MSR_ARMED);
  printer->printing().set_code_table(7);
  EXPECT_EQ(printer->printing().code_table(), 7);
}

TEST_F(TextPrintTest, EachPrintCarriesAFreshIdentificationBlock) {
  ASSERT_EQ(printer->print_text(u"A", 1, 2, 0x11), ZEV_OK);
  ASSERT_EQ(printer->print_text(u"A", 1, 2, 0x11), ZEV_OK);
  const Bytes same_tick = port->written();
  const size_t half = same_tick.size() / 2;
  // Within one tick the two prints are the same, block included.
  EXPECT_EQ(Bytes(same_tick.begin(), same_tick.begin() + half),
            Bytes(same_tick.begin() + half, same_tick.end()));

  // At other ticks the mode blocks stay and the block changes.
  const Bytes first(same_tick.begin(), same_tick.begin() + half);
  int differing = 0;
  for (int i = 0; i < 20; ++i) {
    clock.advance(1);
    port->clear_written();
    ASSERT_EQ(printer->print_text(u"A", 1, 2, 0x11), ZEV_OK);
    const Bytes again = port->written();
    ASSERT_GE(again.size(), 21u);
    EXPECT_EQ(Bytes(again.begin(), again.begin() + 20), Bytes(first.begin(), first.begin() + 20));
    EXPECT_EQ(again.back(), 'A');
    if (again != first) ++differing;
  }
  EXPECT_GE(differing, 15);
}

}  // namespace
}  // namespace zev::test
