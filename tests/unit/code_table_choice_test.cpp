// SPDX-License-Identifier: MIT
// The automatic choice of code tables: the runs a text goes out in (several languages on one
// line, characters no table holds, ASCII), the same runs whatever pieces the text comes in,
// and the bytes the builder makes of runs.
#include "print/code_table_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/scripted_port.h"

namespace zev::test {
namespace {

// Runs that follow each other in one table, made one: what a text in pieces prints as.
std::vector<TextRun> merged(const std::vector<TextRun>& runs) {
  std::vector<TextRun> out;
  for (const TextRun& run : runs) {
    if (!out.empty() && out.back().table == run.table) {
      out.back().text += run.text;
    } else {
      out.push_back(run);
    }
  }
  return out;
}

// The runs as text, one "table:text" each, the text as UTF-16 code units in hex where it is
// not ASCII: a mismatch then shows where the tables change.
std::string shown(const std::vector<TextRun>& runs) {
  std::string out;
  for (const TextRun& run : runs) {
    out += std::to_string(run.table) + ":";
    for (const char32_t c : run.text) {
      if (c >= 0x20 && c < 0x7F) {
        out += static_cast<char>(c);
      } else {
        char code[16];
        std::snprintf(code, sizeof code, "<%X>", static_cast<unsigned>(c));
        out += code;
      }
    }
    out += " ";
  }
  return out;
}

std::vector<TextRun> runs_of(std::initializer_list<std::pair<uint8_t, std::u32string>> list) {
  std::vector<TextRun> runs;
  for (const auto& [table, text] : list) runs.push_back({table, text});
  return runs;
}

// German, Polish, Greek, Russian and Turkish words on one line.
const std::u16string kFiveLanguages =
    u"Gr\u00FC\u00DFe Za\u017C\u00F3\u0142\u0107 \u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 "
    u"\u041F\u0440\u0438\u0432\u0435\u0442 G\u00FCnayd\u0131n \u011F\u015F\n";

TEST(CodeTableChoiceTest, EachRunGoesOutInTheFirstTableThatDrawsIt) {
  const std::u32string long_ascii(300, U'a');
  struct Case {
    std::u16string text;
    std::vector<TextRun> runs;
    const char* why;
  } cases[] = {
      {u"Total: 4,50\n", runs_of({{0, U"Total: 4,50\n"}}), "ASCII: one run in the start table"},
      {u"", {}, "no text, no run"},
      {kFiveLanguages,
       runs_of({{18, U"Gr\u00FC\u00DFe Za\u017C\u00F3\u0142\u0107 "},
                {14, U"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 "},
                {17, U"\u041F\u0440\u0438\u0432\u0435\u0442 G"},
                {13, U"\u00FCnayd\u0131n \u011F\u015F\n"}}),
       "PC852 draws German and Polish, then PC737, PC866 and PC857: a switch per language"},
      {u"Gr\u00FC\u00DFe", runs_of({{0, U"Gr\u00FC\u00DFe"}}), "PC437 has u-umlaut and sharp s"},
      {u"Cr\u00E8me 4,50 \u20AC", runs_of({{19, U"Cr\u00E8me 4,50 \u20AC"}}),
       "PC858, the first with the e-grave and the euro"},
      {u"\u201CQuoted\u201D \u2014", runs_of({{16, U"\u201CQuoted\u201D \u2014"}}),
       "curly quotes and the dash: WPC1252"},
      {u"\u041F\u0440\u0438\u0432\u0435\u0442 \u20AC",
       runs_of({{46, U"\u041F\u0440\u0438\u0432\u0435\u0442 \u20AC"}}),
       "PC866 lacks the euro, WPC1251 draws both: one run, not two"},
      {u"\u049A\u0430\u0437\u0430\u049B", runs_of({{53, U"\u049A\u0430\u0437\u0430\u049B"}}),
       "Kazakh: only KZ1048 has its letters"},
      {u"\u0490\u0430\u043D\u043E\u043A", runs_of({{44, U"\u0490\u0430\u043D\u043E\u043A"}}),
       "Ukrainian G with upturn: PC1125, before WPC1251 in preference"},
      {u"a\u4E2Db", runs_of({{0, U"a\u4E2Db"}}), "a character no table holds stays in the run"},
      {u"\u4E2D\u017C", runs_of({{18, U"\u4E2D\u017C"}}),
       "a character no table holds makes no choice, even at the start"},
      {u"Za\u017C\u00F3\u0142\u0107 \u4E2D \u041F\u0440\u0438",
       runs_of({{18, U"Za\u017C\u00F3\u0142\u0107 \u4E2D "}, {17, U"\u041F\u0440\u0438"}}),
       "nor in the middle: the table changes at the Cyrillic"},
      {u"x\U0001F600y", runs_of({{0, U"x\U0001F600y"}}), "a surrogate pair is one character"},
      {u"x\xD800y", runs_of({{0, U"x\uFFFDy"}}), "a lone surrogate is a character none holds"},
      {std::u16string(300, u'a') + u"\u017C", runs_of({{0, long_ascii}, {18, U"\u017C"}}),
       "the look ahead is bounded: ASCII past it keeps the start table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(shown(choose_code_tables(c.text)), shown(c.runs));
  }
  // The same text as code points chooses alike.
  std::u32string wide;
  for (const TextRun& run : choose_code_tables(kFiveLanguages)) wide += run.text;
  EXPECT_EQ(shown(choose_code_tables(wide)), shown(choose_code_tables(kFiveLanguages)));
}

TEST(CodeTableChoiceTest, TheBuilderSwitchesTablesOnlyWhereTheyChange) {
  struct Case {
    std::vector<TextRun> runs;
    uint8_t in_force;
    const char* expected;
    uint8_t in_force_after;
    const char* why;
  } cases[] = {
      {{}, 0, "", 0, "no runs: nothing"},
      {runs_of({{0, U"ab"}}), 0, "61 62", 0, "the table in force: no ESC t"},
      {runs_of({{18, U"\u017C"}}), 0, "1B 74 12 BE", 18, "another table: ESC t first"},
      {runs_of({{18, U"\u0142 "}, {17, U"\u0416"}}), 18, "88 20 1B 74 11 86", 17,
       "ESC t between runs of two tables"},
      {runs_of({{17, U"\u0416"}, {17, U"\u0416"}}), 17, "86 86", 17,
       "runs of one table (pieces of a text) follow on without ESC t"},
      {runs_of({{18, U"a"}, {0, U"b"}}), 0, "1B 74 12 61 1B 74 00 62", 0,
       "back to the start table: ESC t 0"},
      {runs_of({{0, U"a\n\r\tb"}}), 0, "61 0A 0D 09 62", 0, "LF, CR and HT go as they are"},
      {runs_of({{0,
                 U"\x1B"
                 U"t\x01\x1Dp\x7F\x10"}}),
       0, "3F 74 3F 3F 70 3F 3F", 0,
       "other control characters become ?: a text cannot switch tables or send commands"},
      {runs_of({{0, U"\u0085\u4E2D\uFFFD"}}), 0, "3F 3F 3F", 0,
       "a C1 control and characters the table lacks become ?"},
      {runs_of({{11, U"\u039C\u039D"}}), 0, "1B 74 0B B7 B8", 11,
       "PC851's Mu and Nu where the printer has them"},
      {runs_of({{13, U"\u20AC"}}), 13, "D5", 13, "PC857's euro where the printer has it"},
      {runs_of({{255, U"a\u00E9"}}), 0, "1B 74 FF 61 3F", 255,
       "a table without a code page draws ASCII only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    uint8_t in_force = c.in_force;
    std::vector<uint8_t> out = {0xEE};  // what is in the buffer already stays
    build_text_runs(c.runs, in_force, out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front(), 0xEE);
    EXPECT_EQ(to_hex(Bytes(out.begin() + 1, out.end())), c.expected);
    EXPECT_EQ(in_force, c.in_force_after);
  }
}

TEST(CodeTableChoiceTest, ChooseAndBuildStartsInTheFirstRunsTable) {
  const struct {
    std::u16string text;
    uint8_t first_table;
    const char* bytes;
  } cases[] = {
      {u"Za\u017C\u00F3\u0142\u0107 \u041F\u0440\u0438\u0432\u0435\u0442", 18,
       "5A 61 BE A2 88 86 20 1B 74 11 8F E0 A8 A2 A5 E2"},
      {kFiveLanguages, 18,
       "47 72 81 E1 65 20 5A 61 BE A2 88 86 20 1B 74 0E 89 98 A2 9E A3 E2 A8 98 20 1B 74 11 8F "
       "E0 A8 A2 A5 E2 20 47 1B 74 0D 81 6E 61 79 64 8D 6E 20 A7 9F 0A"},
      {u"ok\n", 0, "6F 6B 0A"},
      {u"", 0, ""},
  };
  for (const auto& c : cases) {
    const ChosenText chosen = choose_and_build(c.text);
    EXPECT_EQ(chosen.first_table, c.first_table);
    EXPECT_EQ(to_hex(chosen.bytes), c.bytes);
  }
}

// The runs and bytes of a text fed to one chooser in the given pieces.
struct Fed {
  std::vector<TextRun> runs;
  std::vector<uint8_t> bytes;
};
Fed fed_in_pieces(const std::u16string& text, const std::vector<size_t>& cuts) {
  CodeTableChooser chooser;
  Fed fed;
  uint8_t in_force = kStartTable;
  size_t from = 0;
  for (size_t i = 0; i <= cuts.size(); ++i) {
    const size_t to = i < cuts.size() ? cuts[i] : text.size();
    std::vector<TextRun> runs;
    chooser.next(std::u16string_view(text).substr(from, to - from), i == cuts.size(), runs);
    build_text_runs(runs, in_force, fed.bytes);
    fed.runs.insert(fed.runs.end(), runs.begin(), runs.end());
    from = to;
  }
  return fed;
}

TEST(CodeTableChoiceTest, PiecesCutAnywhereGiveTheRunsOfTheWholeText) {
  // Cyrillic that PC866 draws, then the euro it lacks: the whole text goes on in WPC1251,
  // which has both; a piece that ended before the euro could not know. Then languages with
  // stretches of ASCII around the look ahead's length, and a surrogate pair to cut in two.
  const std::u16string cyrillic_then_euro = std::u16string(300, u'a') +
                                            std::u16string(20, u'\u0416') + u"\u20AC" +
                                            std::u16string(300, u'a') + u"\n";
  const std::u16string mixed = u"Cr\u00E8me " + std::u16string(250, u'x') + kFiveLanguages +
                               std::u16string(255, u'y') + u"\U0001F600\u017C\u00F3\u0142" +
                               u"\u4E2D\u0391\n";
  for (const std::u16string& text : {cyrillic_then_euro, mixed, kFiveLanguages}) {
    const std::vector<TextRun> whole = choose_code_tables(text);
    const Fed at_once = fed_in_pieces(text, {});
    ASSERT_EQ(shown(at_once.runs), shown(whole));
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      const Fed two = fed_in_pieces(text, {cut});
      EXPECT_EQ(shown(merged(two.runs)), shown(whole));
      EXPECT_EQ(two.bytes, at_once.bytes);
    }
    std::vector<size_t> every_unit;
    for (size_t at = 1; at < text.size(); ++at) every_unit.push_back(at);
    const Fed units = fed_in_pieces(text, every_unit);
    EXPECT_EQ(shown(merged(units.runs)), shown(whole)) << "one code unit a piece";
    EXPECT_EQ(units.bytes, at_once.bytes);
  }
  EXPECT_EQ(shown(choose_code_tables(cyrillic_then_euro)),
            shown(runs_of({{0, std::u32string(300, U'a')},
                           {46, std::u32string(20, U'\u0416') + U"\u20AC" +
                                    std::u32string(300, U'a') + U"\n"}})));
}

TEST(CodeTableChoiceTest, AChooserHoldsOnlyWhatAChoiceWaitsFor) {
  CodeTableChooser chooser;
  std::vector<TextRun> runs;
  // The start table waits for the look ahead; once chosen, text it draws goes out at once.
  chooser.next(u"\u017C", false, runs);
  EXPECT_TRUE(runs.empty());
  chooser.next(std::u16string(CodeTableChooser::kLookahead, u'a'), false, runs);
  EXPECT_EQ(shown(runs), shown(runs_of({{18, U"\u017C" + std::u32string(256, U'a')}})));
  runs.clear();
  chooser.next(u"bc\xD83D", false, runs);  // a pair's first half waits for its second
  EXPECT_EQ(shown(runs), shown(runs_of({{18, U"bc"}})));
  runs.clear();
  chooser.next(u"", false, runs);
  EXPECT_TRUE(runs.empty());
  chooser.next(u"\xDE00", true, runs);
  EXPECT_EQ(shown(runs), shown(runs_of({{18, U"\U0001F600"}})));
}

TEST(CodeTableChoiceTest, ThePreferenceListHoldsEachTableWithACodePageOnce) {
  const std::span<const uint8_t> preference = code_table_preference();
  ASSERT_FALSE(preference.empty());
  EXPECT_EQ(preference.front(), kStartTable);
  std::vector<uint8_t> seen;
  for (const uint8_t table : preference) {
    SCOPED_TRACE(static_cast<int>(table));
    EXPECT_NE(platform::code_page_for_table(table), nullptr) << "a table without a code page";
    EXPECT_FALSE(platform::table_characters(table).empty());
    EXPECT_EQ(std::count(seen.begin(), seen.end(), table), 0) << "twice";
    seen.push_back(table);
  }
  for (const platform::CodePage& page : platform::code_pages()) {
    EXPECT_EQ(std::count(seen.begin(), seen.end(), page.table), 1)
        << "left out: " << page.printer_name;
  }
}

}  // namespace
}  // namespace zev::test
