// SPDX-License-Identifier: MIT
// Splitting job lines into words and job files into lines.
#include "job.h"

#include "args.h"

namespace zev::cli {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::optional<std::vector<std::string>> split_words(std::string_view line, std::string& error) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    if (is_blank(line[i])) {
      ++i;
      continue;
    }
    if (line[i] == '#') break;  // a comment to the end of the line
    std::string word;
    while (i < line.size() && !is_blank(line[i])) {
      const char c = line[i++];
      if (c == '\'') {
        const size_t end = line.find('\'', i);
        if (end == std::string_view::npos) {
          error = "a quote ' is not closed";
          return std::nullopt;
        }
        word.append(line.substr(i, end - i));
        i = end + 1;
      } else if (c == '"') {
        for (;;) {
          if (i >= line.size()) {
            error = "a quote \" is not closed";
            return std::nullopt;
          }
          const char d = line[i++];
          if (d == '"') break;
          if (d == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) {
            word += line[i++];
          } else {
            word += d;
          }
        }
      } else if (c == '\\') {
        if (i >= line.size()) {
          error = "a backslash ends the line";
          return std::nullopt;
        }
        word += line[i++];
      } else {
        word += c;
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

std::optional<std::vector<JobLine>> parse_job(
    std::string_view job, const std::function<bool(std::string_view)>& is_command,
    std::string& error, size_t& error_line) {
  if (job.substr(0, 3) == "\xEF\xBB\xBF") job.remove_prefix(3);
  std::vector<JobLine> lines;
  size_t number = 0;
  while (!job.empty()) {
    const size_t end = job.find('\n');
    std::string_view line = job.substr(0, end);
    job.remove_prefix(end == std::string_view::npos ? job.size() : end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto fail = [&](const std::string& why) {
      error = why;
      error_line = number;
      return std::nullopt;
    };
    if (!is_utf8(line)) return fail("the line is not valid UTF-8");
    // The library takes zero-terminated text: a NUL would end the line there, unseen.
    if (line.find('\0') != std::string_view::npos) return fail("the line holds a NUL byte");
    const size_t first = line.find_first_not_of(" \t");
    if (first != std::string_view::npos && line[first] == '#') continue;
    JobLine parsed;
    parsed.number = number;
    const std::string_view head =
        first == std::string_view::npos ? std::string_view() : line.substr(first);
    if (!head.empty() && is_command(head.substr(0, head.find_first_of(" \t")))) {
      std::string why;
      auto words = split_words(line, why);
      if (!words) return fail(why);
      parsed.words = std::move(*words);
    } else {
      parsed.is_text = true;
      parsed.text = std::string(line);
    }
    lines.push_back(std::move(parsed));
  }
  return lines;
}

}  // namespace zev::cli
