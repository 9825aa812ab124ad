// SPDX-License-Identifier: MIT
// Job files: words split as a shell splits them, comments, text lines, line numbers and the
// lines that do not parse.
#include "job.h"

#include <gtest/gtest.h>

namespace zev::cli {
namespace {

using Words = std::vector<std::string>;
using namespace std::string_literals;

TEST(SplitWords, QuotesBackslashesAndComments) {
  struct Case {
    const char* line;
    Words words;
    const char* why;
  } cases[] = {
      {"text --size 2x2 \"TOTAL 19.90\"",
       {"text", "--size", "2x2", "TOTAL 19.90"},
       "double quotes"},
      {"  feed\t3  ", {"feed", "3"}, "blanks and tabs around"},
      {"text 'it''s' \"a \\\"b\\\" \\\\ \\n\"",
       {"text", "its", "a \"b\" \\ \\n"},
       "single quotes keep all; \\\" and \\\\ in double quotes, other backslashes stay"},
      {"text a\\ b \\#1", {"text", "a b", "#1"}, "a backslash keeps the next character"},
      {"barcode qr https://x.example/#top # the link",
       {"barcode", "qr", "https://x.example/#top"},
       "# starts a comment only at the start of a word"},
      {"text \"\"", {"text", ""}, "an empty quoted word"},
      {"text ab\"c d\"e", {"text", "abc de"}, "quotes inside a word"},
      {"# all comment", {}, "a comment line"},
      {"", {}, "empty"},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto words = split_words(c.line, error);
    ASSERT_TRUE(words) << c.why << ": " << error;
    EXPECT_EQ(*words, c.words) << c.why;
  }
}

TEST(SplitWords, UnfinishedLines) {
  struct Case {
    const char* line;
    const char* error;
  } cases[] = {
      {"text \"open", "a quote \" is not closed"},
      {"text 'open", "a quote ' is not closed"},
      {"text \"ends in \\\"", "a quote \" is not closed"},
      {"text trailing\\", "a backslash ends the line"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(split_words(c.line, error)) << c.line;
    EXPECT_EQ(error, c.error) << c.line;
  }
}

bool is_command(std::string_view word) { return word == "text" || word == "feed"; }

TEST(ParseJob, CommandsTextCommentsAndLineNumbers) {
  const std::string job =
      "\xEF\xBB\xBF# a receipt\r\n"
      "text --bold \"ZEV SHOP\"\r\n"
      "Espresso   2.40\n"
      "\n"
      "   # indented comment\n"
      "  feed 3 # three lines\n"
      "\"text\" is not a command here\n"
      "Text with a capital is text\n"
      "last line without a newline";
  std::string error;
  size_t error_line = 0;
  const auto lines = parse_job(job, is_command, error, error_line);
  ASSERT_TRUE(lines) << error_line << ": " << error;
  struct Want {
    size_t number;
    bool is_text;
    Words words;
    std::string text;
  } want[] = {
      {2, false, {"text", "--bold", "ZEV SHOP"}, ""},
      {3, true, {}, "Espresso   2.40"},
      {4, true, {}, ""},  // a blank line prints as an empty line
      {6, false, {"feed", "3"}, ""},
      {7, true, {}, "\"text\" is not a command here"},
      {8, true, {}, "Text with a capital is text"},
      {9, true, {}, "last line without a newline"},
  };
  ASSERT_EQ(lines->size(), std::size(want));
  for (size_t i = 0; i < lines->size(); ++i) {
    const JobLine& got = (*lines)[i];
    SCOPED_TRACE("line " + std::to_string(want[i].number));
    EXPECT_EQ(got.number, want[i].number);
    EXPECT_EQ(got.is_text, want[i].is_text);
    EXPECT_EQ(got.words, want[i].words);
    EXPECT_EQ(got.text, want[i].text);
  }
}

TEST(ParseJob, TheFirstBadLineIsNamed) {
  struct Case {
    std::string job;
    size_t line;
    const char* error;
  } cases[] = {
      {"text ok\nfeed 2\ntext \"open\nfeed 1\n", 3, "a quote \" is not closed"},
      {"# fine\nnot UTF-8: \xC3\x28\n", 2, "the line is not valid UTF-8"},
      {"text 'x\ntext \"y\n", 1, "a quote ' is not closed"},
      {"text ok\nab\0cd\nfeed 1\n"s, 2, "the line holds a NUL byte"},
      {"feed 1\ntext \"a\0b\"\n"s, 2, "the line holds a NUL byte"},
      {"# a comment too \0\n"s, 1, "the line holds a NUL byte"},
  };
  for (const Case& c : cases) {
    std::string error;
    size_t error_line = 0;
    EXPECT_FALSE(parse_job(c.job, is_command, error, error_line)) << c.job;
    EXPECT_EQ(error_line, c.line) << c.job;
    EXPECT_EQ(error, c.error) << c.job;
  }
}

}  // namespace
}  // namespace zev::cli
