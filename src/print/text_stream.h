// SPDX-License-Identifier: MIT
// The text of a printer handle as it goes out: UTF-8 that may come in pieces over several
// calls, its code tables chosen as for one text (or the one table set), no command in it, and
// before each call's part the mode blocks of that call. A pure builder: it fills a buffer,
// text printing sends it.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "print/code_table_choice.h"

namespace zev {

// What a call's text prints with.
struct TextModes {
  int32_t alignment = 0;
  int32_t attribute = 0;
  int32_t size = 0;
  uint8_t international_set = 0;
};

class TextStream {
 public:
  // Takes a call's text (UTF-8; null is the empty text), its modes, and its table: a table
  // it goes out in, or none for the automatic choice. With more, the text goes on in the next
  // call's piece, and is chosen as one text with it: what the choice needs to see further for
  // waits (at most CodeTableChooser::kLookahead characters), and so does a UTF-8 sequence that
  // the piece cuts. A text that was left open ends first when the table differs.
  //
  // Appends to out the bytes of what goes out now: for each call's part, in order, the base,
  // alignment and size mode blocks (the base's ESC t the table of the part's first character)
  // and the identification block, then its characters, ESC t n where the table changes. A
  // call without characters sends its blocks alone. What is not UTF-8, what the table lacks,
  // and every control character but LF, CR and HT go out as '?'.
  void take(const char* text, const TextModes& modes, std::optional<uint8_t> table, bool more,
            std::vector<uint8_t>& out);
  // Ends a text that was left open: appends the bytes of what it still holds.
  void finish(std::vector<uint8_t>& out);
  // A text was left open and holds characters or calls that have not gone out.
  bool holding() const { return !calls_.empty() || !utf8_tail_.empty(); }

 private:
  // A call whose characters have not all gone out.
  struct Call {
    TextModes modes;
    size_t characters = 0;  // not gone out yet
    bool started = false;   // its blocks went out
  };

  void send(const std::vector<TextRun>& runs, std::vector<uint8_t>& out);
  void send_blocks(Call& call, uint8_t table, std::vector<uint8_t>& out);
  void end_text();

  bool open_ = false;             // a text is left open for more
  std::optional<uint8_t> table_;  // its table; none: chosen
  CodeTableChooser chooser_;      // its choice
  uint8_t table_in_force_ = kStartTable;
  std::deque<Call> calls_;  // from the first call with characters still held
  std::string utf8_tail_;   // a sequence the last piece cut
  TextModes last_modes_;    // of the last call that went out whole
};

}  // namespace zev
