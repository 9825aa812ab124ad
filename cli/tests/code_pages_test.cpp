// SPDX-License-Identifier: MIT
// Code tables by name, and the runs a text is cut into so that each prints in a table that
// draws it.
#include "code_pages.h"

#include <gtest/gtest.h>

namespace zev::cli {
namespace {

TEST(CodePages, TablesByTheNamesOfTheirCodePages) {
  struct Case {
    const char* name;
    int32_t table;  // -1: unknown
  } cases[] = {
      {"cp852", 18},     {"CP852", 18},      {"pc852", 18},        {"852", 18},
      {"cp437", 0},      {"wpc1252", 16},    {"windows-1252", 16}, {"CP1252", 16},
      {"iso8859-7", 15}, {"ISO-8859-7", 15}, {"iso_8859_15", 40},  {"kz1048", 53},
      {"RK1048", 53},    {"cp866", 17},      {"cp858", 19},        {"cp999", -1},
      {"utf-8", -1},     {"", -1},           {"cp864", -1},  // iconv's CP864 lacks '%'
  };
  for (const Case& c : cases) {
    const CodeTable* t = find_code_table(c.name);
    EXPECT_EQ(t ? t->table : -1, c.table) << c.name;
  }
}

TEST(CodePages, EveryTableIsKnownToIconv) {
  for (const CodeTable& t : code_tables()) EXPECT_TRUE(encoding_known(t.encoding)) << t.name;
  EXPECT_FALSE(encoding_known("BOGUS"));
}

TEST(CodePages, TextIsCutIntoRunsOfTablesThatDrawIt) {
  struct Run {
    int32_t table;
    std::u16string text;
  };
  struct Case {
    std::u16string text;
    std::vector<Run> runs;
    const char* why;
  } cases[] = {
      {u"Hello, world\n", {{0, u"Hello, world\n"}}, "ASCII: PC437 as the printer starts"},
      {u"", {{0, u""}}, "empty"},
      {u"Cr\u00E8me 4,50\n", {{0, u"Cr\u00E8me 4,50\n"}}, "PC437 has the e-grave"},
      {u"Cr\u00E8me 4,50 \u20AC\n",
       {{19, u"Cr\u00E8me 4,50 \u20AC\n"}},
       "with the euro: PC858, the first that has all"},
      {u"Za\u017C\u00F3\u0142\u0107", {{18, u"Za\u017C\u00F3\u0142\u0107"}}, "Polish: PC852"},
      {u"\u041C\u0438\u0440", {{17, u"\u041C\u0438\u0440"}}, "Cyrillic: PC866"},
      {u"\u03A9\u03BC\u03AD\u03B3\u03B1",
       {{14, u"\u03A9\u03BC\u03AD\u03B3\u03B1"}},
       "Greek: PC737"},
      {u"\u0391\u03B8\u03AE\u03BD\u03B1 \u041C\u043E\u0441\u043A\u0432\u0430\n",
       {{14, u"\u0391\u03B8\u03AE\u03BD\u03B1 "}, {17, u"\u041C\u043E\u0441\u043A\u0432\u0430\n"}},
       "Greek, then Cyrillic: a run each; blanks stay in the run they follow"},
      {u"a\u4E2Db", {{0, u"a\u4E2Db"}}, "a character no table has stays where it falls"},
      {u"\u4E2D\u017C", {{0, u"\u4E2D"}, {18, u"\u017C"}}, "even at the start"},
      {u"x\U0001F600y", {{0, u"x\U0001F600y"}}, "a surrogate pair is one character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::vector<TextRun> runs = runs_for(c.text);
    ASSERT_EQ(runs.size(), c.runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].table, c.runs[i].table) << i;
      EXPECT_TRUE(runs[i].text == c.runs[i].text) << i;
    }
  }
}

// Runs that follow each other in one table, made one: the text as the paper shows it.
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

bool same_runs(const std::vector<TextRun>& a, const std::vector<TextRun>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].table != b[i].table || a[i].text != b[i].text) return false;
  }
  return true;
}

TEST(CodePages, ATextInPiecesIsCutAsTheWholeText) {
  // Cyrillic first drawn by PC866, which lacks the euro that follows: the whole text takes
  // WPC1251, which has both; a piece that ended before the euro could not know.
  const std::u16string cyrillic_then_euro = std::u16string(300, u'a') +
                                            std::u16string(20, u'\u0416') + u"\u20AC" +
                                            std::u16string(300, u'a') + u"\n";
  const std::u16string mixed = u"Cr\u00E8me " + std::u16string(280, u'x') +
                               u"\u0391\u03B8\u03AE\u03BD\u03B1 \u041C\u043E\u0441" +
                               std::u16string(270, u'y') + u"\u017C\u00F3\u0142\n";
  for (const std::u16string& text : {cyrillic_then_euro, mixed}) {
    const std::vector<TextRun> whole = runs_for(text);
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      RunChooser chooser;
      std::vector<TextRun> runs = chooser.next(std::u16string_view(text).substr(0, cut), false);
      const std::vector<TextRun> rest = chooser.next(std::u16string_view(text).substr(cut), true);
      runs.insert(runs.end(), rest.begin(), rest.end());
      EXPECT_TRUE(same_runs(merged(runs), whole)) << "cut at " << cut;
    }
    // Many small pieces.
    RunChooser chooser;
    std::vector<TextRun> runs;
    for (size_t at = 0; at < text.size(); at += 7) {
      const std::vector<TextRun> part =
          chooser.next(std::u16string_view(text).substr(at, 7), at + 7 >= text.size());
      runs.insert(runs.end(), part.begin(), part.end());
    }
    EXPECT_TRUE(same_runs(merged(runs), whole));
  }
  const std::vector<TextRun> whole = runs_for(cyrillic_then_euro);
  ASSERT_EQ(whole.size(), 2u);
  EXPECT_EQ(whole[1].table, 46) << "WPC1251 draws the Cyrillic and the euro";
}

}  // namespace
}  // namespace zev::cli
