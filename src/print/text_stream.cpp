// SPDX-License-Identifier: MIT
// A handle's text as it goes out: its pieces decoded, chosen into code tables as one text,
// and cut back into the parts of the calls that gave them, each behind its own mode blocks.
#include "print/text_stream.h"

#include <algorithm>

#include "platform/platform.h"
#include "platform/utf8.h"
#include "print/driver_id.h"
#include "print/text.h"

namespace zev {
namespace {

constexpr uint32_t kDriverIdBufferSize = 1024;

// The length of the end of text that starts a UTF-8 sequence and lacks bytes of it; 0 when
// the text ends between sequences.
size_t unfinished_sequence(std::string_view text) {
  for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto c = static_cast<unsigned char>(text[text.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte
    const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

std::u32string code_points(const std::string& utf8) {
  const std::u16string wide = platform::utf16_from_utf8(utf8.c_str());
  std::u32string out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size();)
    out += platform::next_code_point(wide.data(), wide.size(), i);
  return out;
}

}  // namespace

void TextStream::take(const char* text, const TextModes& modes, std::optional<uint8_t> table,
                      bool more, std::vector<uint8_t>& out) {
  if (open_ && table != table_) finish(out);
  if (!open_) {
    open_ = true;
    table_ = table;
    table_in_force_ = table ? *table : kStartTable;
  }
  std::string piece = std::move(utf8_tail_);
  utf8_tail_.clear();
  if (text) piece += text;
  if (more) {
    const size_t cut = unfinished_sequence(piece);
    utf8_tail_.assign(piece, piece.size() - cut, cut);
    piece.resize(piece.size() - cut);
  }
  const std::u32string characters = code_points(piece);
  calls_.push_back({modes, characters.size(), false});
  std::vector<TextRun> runs;
  if (!table_) {
    chooser_.next(characters, !more, runs);
  } else if (!characters.empty()) {
    runs.push_back({*table_, characters});
  }
  send(runs, out);
  if (!more) end_text();
}

void TextStream::finish(std::vector<uint8_t>& out) {
  if (!open_) return;
  // A sequence cut at the end of the last piece belongs to its call; it prints as '?'.
  const std::u32string rest = code_points(utf8_tail_);
  utf8_tail_.clear();
  if (!rest.empty()) {
    if (calls_.empty()) {
      calls_.push_back({last_modes_, 0, false});
    }
    calls_.back().characters += rest.size();
  }
  std::vector<TextRun> runs;
  if (!table_) {
    chooser_.next(rest, true, runs);
  } else if (!rest.empty()) {
    runs.push_back({*table_, rest});
  }
  send(runs, out);
  end_text();
}

void TextStream::send(const std::vector<TextRun>& runs, std::vector<uint8_t>& out) {
  // The runs go out in order; each character belongs to the first call that still waits for
  // characters, and a call's blocks go out before its first one (or as soon as the calls
  // before it are done, for a call without characters).
  size_t at = 0;
  for (const TextRun& run : runs) {
    for (size_t i = 0; i < run.text.size();) {
      while (calls_[at].characters == 0) {
        if (!calls_[at].started) send_blocks(calls_[at], run.table, out);
        ++at;
      }
      Call& call = calls_[at];
      if (!call.started) send_blocks(call, run.table, out);
      const size_t n = std::min(call.characters, run.text.size() - i);
      const TextRun part{run.table, run.text.substr(i, n)};
      build_text_runs({&part, 1}, table_in_force_, out);
      call.characters -= n;
      i += n;
    }
  }
  while (!calls_.empty() && calls_.front().characters == 0) {
    if (!calls_.front().started) send_blocks(calls_.front(), table_in_force_, out);
    last_modes_ = calls_.front().modes;
    calls_.pop_front();
  }
}

void TextStream::send_blocks(Call& call, uint8_t table, std::vector<uint8_t>& out) {
  uint8_t base_mode[kBaseModeSize] = {};
  uint8_t align_mode[kAlignModeSize] = {};
  uint8_t size_mode[kSizeModeSize] = {};
  build_base_mode(call.modes.attribute, table, call.modes.international_set, base_mode);
  build_align_mode(call.modes.alignment, align_mode);
  build_size_mode(call.modes.size, size_mode);
  uint8_t id[kDriverIdBufferSize] = {};
  const uint32_t id_length = build_driver_id(id);
  out.insert(out.end(), base_mode, base_mode + kBaseModeSize);
  out.insert(out.end(), align_mode, align_mode + kAlignModeSize);
  out.insert(out.end(), size_mode, size_mode + kSizeModeSize);
  out.insert(out.end(), id, id + id_length);
  table_in_force_ = table;
  call.started = true;
}

void TextStream::end_text() {
  open_ = false;
  table_.reset();
  chooser_ = CodeTableChooser();
  calls_.clear();
  utf8_tail_.clear();
}

}  // namespace zev
