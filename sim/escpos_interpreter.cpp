// SPDX-License-Identifier: MIT
// The ESC/POS stream interpreter of the virtual printer: framing and dispatch. It frames
// commands byte by byte from the printer's side, so queries are found only at command
// boundaries, never inside payloads; each command family reads its own commands.
#include "escpos_interpreter.h"

#include <algorithm>
#include <cstring>

#include "charset.h"
#include "escpos_common.h"

namespace zev::sim {

using namespace escpos;

namespace {

// A text run is handed on once it grows this long, so an endless text cannot grow a buffer.
constexpr size_t kMaxRun = 4096;

}  // namespace

std::string hex_bytes(const uint8_t* bytes, size_t n, size_t limit) {
  std::string out;
  char b[4];
  for (size_t i = 0; i < n && i < limit; ++i) {
    std::snprintf(b, sizeof b, "%02X", bytes[i]);
    if (!out.empty()) out += ' ';
    out += b;
  }
  if (n > limit) out += " ...";
  return out;
}

std::string quoted(std::string_view bytes, size_t limit, bool utf8) {
  std::string out = "\"";
  size_t shown = 0;
  for (unsigned char c : bytes) {
    if (shown++ == limit) {
      out += "...";
      break;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if ((c >= 0x20 && c < 0x7F) || (utf8 && c >= 0x80)) {
      out += static_cast<char>(c);
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      out += b;
    }
  }
  return out + "\"";
}

Interpreter::Interpreter(InterpreterHost& host, PaperSink* paper) : host_(host), paper_(paper) {
  reset_modes();
}

void Interpreter::feed(const uint8_t* data, size_t size) {
  buffer_.insert(buffer_.end(), data, data + size);
  size_t pos = 0;
  while (pos < buffer_.size()) {
    if (skip_barcode_ >= 0) {
      while (pos < buffer_.size() && form_a_byte(skip_barcode_, buffer_[pos])) ++pos;
      if (pos < buffer_.size()) {
        if (buffer_[pos] == 0x00) ++pos;
        skip_barcode_ = -1;
      }
      continue;
    }
    if (discard_ > 0) {
      const size_t n = std::min(discard_, buffer_.size() - pos);
      pos += n;
      discard_ -= n;
      continue;
    }
    if (skip_nv_images_ > 0) {
      // The next image header of an oversized FS q: x and y in units of 8 dots.
      if (buffer_.size() - pos < 4) break;
      const uint8_t* h = buffer_.data() + pos;
      discard_ = le16(h) * le16(h + 2) * 8;
      --skip_nv_images_;
      pos += 4;
      continue;
    }
    const size_t used = step(buffer_.data() + pos, buffer_.size() - pos);
    if (used == 0) break;
    pos += used;
  }
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(pos));
}

void Interpreter::flush() { end_run(); }

void Interpreter::finish() {
  end_run();
  if (!buffer_.empty())
    log("unfinished command " + hex_bytes(buffer_.data(), buffer_.size()) + " (" +
        std::to_string(buffer_.size()) + " bytes)");
  buffer_.clear();
  if (discard_ > 0 || skip_nv_images_ > 0)
    log("unfinished command: " + std::to_string(discard_) + " bytes missing");
  if (skip_barcode_ >= 0) log("unfinished command: barcode data without its end");
  discard_ = 0;
  skip_nv_images_ = 0;
  skip_barcode_ = -1;
}

void Interpreter::add_to_run(Run kind, const uint8_t* bytes, size_t n) {
  if (run_ != kind) end_run();
  const bool keeps_bytes = kind == Run::kText || kind == Run::kUnknown;
  while (n > 0) {
    run_ = kind;
    const size_t take = keeps_bytes ? std::min(n, kMaxRun - run_bytes_.size()) : n;
    run_count_ += take;
    if (keeps_bytes) run_bytes_.append(reinterpret_cast<const char*>(bytes), take);
    bytes += take;
    n -= take;
    if (run_bytes_.size() >= kMaxRun) end_run();
  }
}

void Interpreter::end_run() {
  const Run kind = run_;
  const size_t count = run_count_;
  std::string bytes;
  bytes.swap(run_bytes_);
  run_ = Run::kNone;
  run_count_ = 0;
  const std::string times = count > 1 ? " x " + std::to_string(count) : "";
  switch (kind) {
    case Run::kNone:
      return;
    case Run::kText: {
      std::u32string chars = decode_text(bytes, code_table_, intl_);
      if (user_set_)
        for (size_t i = 0; i < chars.size(); ++i) {
          const int key = static_cast<int>(style_.font) << 8 | static_cast<uint8_t>(bytes[i]);
          if (user_characters_.count(key))
            chars[i] = kUserCharacterBase + static_cast<char32_t>(key);
        }
      if (drawing()) {
        paper_->text(chars, style_);
        line_on_paper_ = true;
      }
      std::string shown = to_utf8(chars);
      if (chars.size() > 64) shown = to_utf8(std::u32string_view(chars).substr(0, 64)) + "...";
      std::string line = "text ";
      line += quoted(shown, 4 * 64 + 3, true);
      line += " (" + std::to_string(bytes.size()) + " bytes)";
      log(std::move(line));
      return;
    }
    case Run::kNul:
      log("NUL" + times);
      return;
    case Run::kLineFeed:
      log("LF" + times);
      if (printing_line())
        for (size_t i = 0; i < count; ++i) paper_->line_feed(i == 0 ? line_align() : align_);
      line_started_ = false;
      return;
    case Run::kUnknown:
      log("unknown bytes " +
          hex_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) + " (" +
          std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte)" : " bytes)"));
      return;
  }
}

void Interpreter::unknown(const uint8_t* bytes, size_t n) { add_to_run(Run::kUnknown, bytes, n); }

void Interpreter::log_command(const Command& c, const std::string& what) {
  std::string line = c.entry->name;
  if (c.param_count() > 0) line += " " + hex_bytes(c.params(), c.param_count(), 16);
  log(line + " " + what);
}

void Interpreter::framed(const Command& c) {
  log_command(c, "(" + std::string(c.entry->what) + ": framed only)");
}

bool Interpreter::printing_line() {
  const bool on_paper = line_on_paper_;
  line_on_paper_ = false;
  if (drawing()) return true;
  if (paper_out_ && line_started_) {
    log("not printed: paper end");
    // What the paper took of the line before the paper ran out goes with it.
    if (on_paper) paper_->discard_line();
  }
  line_started_ = false;
  return false;
}

bool Interpreter::printing_item() {
  if (drawing()) return true;
  printing_line();
  if (paper_out_) log("not printed: paper end");
  return false;
}

void Interpreter::reset_modes() {
  style_ = TextStyle{};
  align_ = Align::kLeft;
  code_table_ = 0;
  intl_ = 0;
  layout_ = Layout{};
  tabs_.clear();
  for (int column = 8; column <= 32 * 8; column += 8) tabs_.push_back(column);
  barcode_ = LinearBarcode{};
  pdf_columns_ = pdf_rows_ = 0;
  pdf_row_height_ = 3;
  pdf_module_ = qr_module_ = 3;
  pdf_level_ = -1;
  pdf_truncated_ = false;
  qr_model_ = 2;
  qr_level_ = 0;
  maxicode_mode_ = 2;
  databar_module_ = 2;
  line_started_ = false;
  user_set_ = false;
  user_characters_.clear();
  page_mode_ = false;
  page_area_ = PageArea{};
  page_direction_ = 0;
  pdf_ratio_ = 0;
  old_symbol_type_ = 2;
  // The graphics print buffer is cleared too; stored, NV and downloaded images stay.
  print_buffer_ = Bitmap{};
}

size_t Interpreter::step(const uint8_t* in, size_t n) {
  const uint8_t b = in[0];
  if (b >= 0x20) {
    size_t len = 1;
    while (len < n && in[len] >= 0x20) ++len;
    add_to_run(Run::kText, in, len);  // (ends a run of line feeds before it first)
    note_content();
    return len;
  }
  if (b == 0x00 || b == 0x0A) {
    size_t len = 1;
    while (len < n && in[len] == b) ++len;
    add_to_run(b == 0 ? Run::kNul : Run::kLineFeed, in, len);
    return len;
  }
  bool wait = false;
  const CommandEntry* entry = find_command(in, n, &wait);
  if (wait) return 0;
  if (entry == nullptr) {
    // A byte that begins no command: skipped alone, so that what follows is read afresh.
    unknown(in, 1);
    return 1;
  }
  const Extent extent = measure(*entry, in, n);
  if (extent.length == 0 || extent.held > n) return 0;
  end_run();
  const Command command{entry, in, extent.held, extent.length};
  if (entry->handler != nullptr)
    (this->*entry->handler)(command);
  else
    framed(command);
  if (extent.length == kToItsEnd)
    skip_barcode_ = in[2];
  else
    discard_ = extent.length - extent.held;
  return extent.held;
}

}  // namespace zev::sim
