// SPDX-License-Identifier: MIT
// Job files of `zev print`: one zev command a line, with its options as on the command line
// (`text --size 2x2 "TOTAL 19.90"`), `#` comments, and lines that start with no command
// printed as text.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zev::cli {

// Splits a command line into words as a shell would, without expansions: blanks separate
// words; 'single quotes' keep everything; "double quotes" keep everything but \" and \\,
// which stand for " and \; outside quotes a backslash keeps the next character; a # that
// starts a word starts a comment. nullopt with error set for an unterminated quote or a
// backslash at the end.
std::optional<std::vector<std::string>> split_words(std::string_view line, std::string& error);

struct JobLine {
  size_t number = 0;               // 1 for the first line of the file
  std::vector<std::string> words;  // a command line: the command and its arguments
  std::string text;                // a text line, as written; words is empty
  bool is_text = false;
};

// Parses a job. Lines end with LF or CR LF; a UTF-8 byte order mark at the start is skipped.
// A line whose first character other than a blank is # is a comment and left out. A line
// whose first word, as written up to the first blank, is a command (is_command) is a command
// line; any other line, a blank one included, is a text line. nullopt, with error and
// error_line set, at the first line that does not parse (an unterminated quote, bytes that
// are not UTF-8, a NUL byte).
std::optional<std::vector<JobLine>> parse_job(
    std::string_view job, const std::function<bool(std::string_view)>& is_command,
    std::string& error, size_t& error_line);

}  // namespace zev::cli
