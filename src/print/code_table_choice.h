// SPDX-License-Identifier: MIT
// The automatic choice of code tables for a text, so that any language prints without the
// application naming a table: each run goes out in the first table, from a preference list,
// that draws it, switching tables inside a line where the text needs it; and the pure builder
// of the bytes the runs go out as (ESC t n at each change of table, then the run's bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zev {

// The table the printer starts in: text that every table draws (ASCII) is chosen into it.
constexpr uint8_t kStartTable = 0;  // PC437

// The tables the choice takes from, in order of preference.
std::span<const uint8_t> code_table_preference();

// A stretch of text and the code table it goes out in.
struct TextRun {
  uint8_t table;
  std::u32string text;  // code points
};

// Chooses the tables of a text that may come in pieces. A table is chosen where the text
// starts and where the table in use lacks the next character: the one that draws the longest
// stretch from there (at most kLookahead characters are looked at), the first in preference
// among those that draw equally far. A character no table holds (it prints as '?') never
// makes a choice. The runs are the same wherever the pieces end: a choice waits for the
// piece that holds its whole look ahead.
class CodeTableChooser {
 public:
  static constexpr size_t kLookahead = 256;

  // Takes the next piece of the text and appends to runs the runs of what is chosen now;
  // with last (the text ends with this piece), of all that is left. A run may go on in the
  // table of the previous call's last run. A UTF-16 piece may end inside a surrogate pair.
  void next(std::u32string_view piece, bool last, std::vector<TextRun>& runs);
  void next(std::u16string_view piece, bool last, std::vector<TextRun>& runs);

 private:
  void choose(bool last, std::vector<TextRun>& runs);

  static constexpr size_t kNone = SIZE_MAX;
  size_t current_ = kNone;       // the table in use, by its place in the preference list
  std::u32string pending_;       // the text from where a choice waits for its look ahead
  char16_t high_surrogate_ = 0;  // one that ended the last UTF-16 piece
};

// The runs of a whole text.
std::vector<TextRun> choose_code_tables(std::u16string_view text);
std::vector<TextRun> choose_code_tables(std::u32string_view text);

// Appends to out the bytes the runs go out as: ESC t n before each run whose table differs
// from table_in_force (which then follows the runs), then the run's characters in its table
// (platform::table_byte). A character the table lacks becomes '?', and so does every control
// character but LF, CR and HT: the text carries no commands, so the table in force is known.
void build_text_runs(std::span<const TextRun> runs, uint8_t& table_in_force,
                     std::vector<uint8_t>& out);

// A text with its tables chosen, as text printing sends it.
struct ChosenText {
  uint8_t first_table = kStartTable;  // for the ESC t of the mode block that goes before
  std::vector<uint8_t> bytes;         // the text, ESC t n where the table changes after that
};
ChosenText choose_and_build(std::u16string_view text);

}  // namespace zev
