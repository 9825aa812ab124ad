// SPDX-License-Identifier: MIT
// The printer's code tables by the names of their code pages, and the choice of tables for a
// text: `zev text` picks, for each run of the text, a table that can draw it, so that
// accented, Polish, Greek or Cyrillic letters print as written without options.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zev::cli {

struct CodeTable {
  const char* name;      // cp852, iso8859-7, kz1048
  int32_t table;         // the ESC t number
  const char* encoding;  // the iconv name of its code page
  const char* use;       // what it is for, in words
};

// The tables in the order a text tries them: PC437 (the printer's start table) first, then
// the common Western, Central European, Cyrillic and Greek ones, then the rest.
std::span<const CodeTable> code_tables();

// A table by its code page's name, in any case and with or without separators or a cp, pc,
// wpc or windows- prefix: cp852, PC852, 852, windows-1252, ISO-8859-7. Null when unknown.
const CodeTable* find_code_table(std::string_view name);

// Whether iconv converts into the encoding.
bool encoding_known(const std::string& encoding);

// A piece of text and the table it prints with.
struct TextRun {
  int32_t table;
  std::u16string text;
};

// Cuts the text into runs that one table each draws whole: a run keeps its table while the
// table has the next character, and a new run takes the table that draws the longest stretch
// from there. A character no table has stays in the run it falls in (and prints as '?').
// ASCII text is one run in PC437.
std::vector<TextRun> runs_for(const std::u16string& text);

// The runs of one text that comes in pieces (a long line, printed as it is read), cut
// exactly as runs_for cuts the whole text: the table in use goes on from piece to piece,
// and the last characters of a piece wait for the next one, so that choosing a table still
// looks as far ahead as it would in the whole text. Pieces end between code points.
class RunChooser {
 public:
  // The runs of the text so far that can be chosen now; with last (the text ends with this
  // piece), all of them. A run may go on in the table of the previous call's last run.
  std::vector<TextRun> next(std::u16string_view piece, bool last);

 private:
  static constexpr size_t kNone = SIZE_MAX;
  size_t current_ = kNone;  // the table in use, by its place in code_tables()
  std::u16string held_;     // the characters that wait for the rest of the text
};

}  // namespace zev::cli
