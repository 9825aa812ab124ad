// SPDX-License-Identifier: MIT
// Any language on a handle, end to end: German, Polish, Greek, Russian and Turkish words on one
// line through zev_print_text with the automatic code tables, on the virtual printer over a
// pseudo-terminal. Its log shows the table switches and the words each table drew; the paper,
// read back by OCR where tesseract is installed, shows the Polish, Greek and Russian words.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/paper_printer.h"
#include "zev.h"

namespace zev::test {
namespace {

// The log's lines that show code tables and text, in order.
std::vector<std::string> tables_and_texts(const sim::VirtualPrinter& printer) {
  std::vector<std::string> found;
  for (const std::string& line : printer.log_lines()) {
    if (line.rfind("ESC t ", 0) == 0 || line.rfind("text \"", 0) == 0) found.push_back(line);
  }
  return found;
}

#if defined(ZEV_HAVE_PAPER)
bool have_tesseract() { return std::system("tesseract --version >/dev/null 2>&1") == 0; }

std::string ocr(const std::string& picture, const std::string& languages) {
  const std::string command =
      "tesseract '" + picture + "' stdout -l " + languages + " --psm 6 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}
#endif

TEST(LanguagesOnPaper, FiveLanguagesOnOneLinePrintInTheTablesTheyNeed) {
  PaperPrinter on_paper("LANG5");
  sim::VirtualPrinter& printer = *on_paper.printer;
  zev_printer* p = nullptr;
  ASSERT_EQ(zev_open("LANG5:", 3000, &p), ZEV_OK) << zev_error_message(nullptr);
  // Each language's words on the line, then each again on a line of its own at double size,
  // which OCR reads in that language alone.
  const char* words[] = {"Gr\u00FC\u00DFe", "Za\u017C\u00F3\u0142\u0107",
                         "\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1",
                         "\u041F\u0440\u0438\u0432\u0435\u0442", "G\u00FCnayd\u0131n"};
  std::string line;
  for (const char* word : words) line += std::string(word) + " ";
  line.back() = '\n';
  ASSERT_EQ(zev_print_text(p, line.c_str(), ZEV_ALIGN_LEFT, 0, ZEV_TEXT_NORMAL), ZEV_OK)
      << zev_error_message(p);
  for (const char* word : words) {
    const std::string alone = std::string(word) + "\n";
    ASSERT_EQ(zev_print_text(p, alone.c_str(), ZEV_ALIGN_LEFT, 0, ZEV_TEXT_DOUBLE), ZEV_OK);
  }
  ASSERT_EQ(zev_line_feed(p, 1), ZEV_OK);
  // The printer answers a status check once it has taken everything sent before it.
  ASSERT_EQ(zev_status(p, nullptr, nullptr), ZEV_OK);
  ASSERT_EQ(zev_close(p), ZEV_OK);
  printer.stop();

  // The line: PC852 for German and Polish, PC737, PC866 and PC857, each switch inside it.
  const std::vector<std::string> seen = tables_and_texts(printer);
  const std::vector<std::string> expected = {
      "ESC t 18 PC852", "text \"Gr\u00FC\u00DFe Za\u017C\u00F3\u0142\u0107 \" (13 bytes)",
      "ESC t 14 PC737", "text \"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \" (9 bytes)",
      "ESC t 17 PC866", "text \"\u041F\u0440\u0438\u0432\u0435\u0442 G\" (8 bytes)",
      "ESC t 13 PC857", "text \"\u00FCnayd\u0131n\" (7 bytes)",
  };
  ASSERT_GE(seen.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 8), expected);
  for (const std::string& l : seen) {
    EXPECT_EQ(l.find('?'), std::string::npos) << "nothing printed as '?': " << l;
  }

#if defined(ZEV_HAVE_PAPER)
  if (!have_tesseract()) GTEST_SKIP() << "tesseract is not installed: the paper is not read";
  // The Polish, Greek and Russian words, each read by its language's model (the German and
  // Turkish ones have none here: the log above shows what was drawn for them).
  const std::string picture =
      ::testing::TempDir() + "/zev_languages_" + std::to_string(getpid()) + ".png";
  ASSERT_TRUE(on_paper.paper.write_png(picture));
  const struct {
    const char* word;
    const char* language;
  } reads[] = {{words[1], "pol"}, {words[2], "ell"}, {words[3], "rus"}};
  for (const auto& r : reads) {
    const std::string read = ocr(picture, r.language);
    EXPECT_NE(read.find(r.word), std::string::npos)
        << r.word << " not read (" << r.language << "); OCR read:\n"
        << read;
  }
  std::remove(picture.c_str());
#endif
}

}  // namespace
}  // namespace zev::test
