// SPDX-License-Identifier: MIT
// Fuzzes the virtual printer's ESC/POS interpreter: any byte stream, cut into pieces at
// positions taken from the input, must be framed without a crash, an over-read, a paper call
// whose sizes disagree with the bytes handed over (page areas, positions and user-defined
// characters included), or a buffer that grows past one command.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim/escpos_interpreter.h"

namespace {

using zev::sim::Align;

// Checks what the interpreter hands to the paper; aborts on a call that no paper could draw.
class CheckingSink : public zev::sim::PaperSink {
 public:
  void text(std::u32string_view chars, const zev::sim::TextStyle& s) override {
    if (chars.empty() || s.width_mul < 1 || s.width_mul > 8 || s.height_mul < 1 || s.height_mul > 8)
      std::abort();
  }
  void line_feed(Align) override {}
  void feed_dots(int dots, Align) override {
    if (dots < 0) std::abort();
  }
  void form_feed(Align) override {}
  void raster(const std::vector<uint8_t>& dots, int bytes_per_row, int rows, Align, int sx,
              int sy) override {
    if (bytes_per_row <= 0 || rows <= 0 ||
        dots.size() != static_cast<size_t>(bytes_per_row) * static_cast<size_t>(rows) ||
        (sx != 1 && sx != 2) || (sy != 1 && sy != 2))
      std::abort();
  }
  void barcode(const zev::sim::LinearBarcode& code, Align) override {
    if (code.data.size() > 1024) std::abort();
  }
  void symbol(const zev::sim::Symbol2D& symbol, Align) override {
    if (symbol.data.size() > 65535) std::abort();
  }
  void reset() override {}
  void set_layout(const zev::sim::Layout& l) override {
    if (l.left_margin < 0 || l.print_width < 0 || l.line_spacing < -1) std::abort();
  }
  void tab(const std::vector<int>& stops, const zev::sim::TextStyle&) override {
    for (size_t i = 0; i < stops.size(); ++i)
      if (stops[i] < 0 || (i > 0 && stops[i] <= stops[i - 1])) std::abort();
  }
  void feed_back(int dots, Align) override {
    if (dots < 0) std::abort();
  }
  void move(zev::sim::Axis, int dots, bool relative) override {
    // Positions are two-byte numbers, signed when relative.
    if (relative ? (dots < -32768 || dots > 32767) : (dots < 0 || dots > 65535)) std::abort();
  }
  void define_character(char32_t code, const zev::sim::Bitmap& b) override {
    if (code < zev::sim::kUserCharacterBase || b.width <= 0 || b.width > 12 || b.height <= 0 ||
        b.height > 24 || b.dots.size() != static_cast<size_t>(b.width) * b.height)
      std::abort();
  }
  void begin_page(const zev::sim::PageArea& a, zev::sim::PageDirection d) override {
    if (a.x < 0 || a.y < 0 || a.width < 0 || a.height < 0 || static_cast<int>(d) < 0 ||
        static_cast<int>(d) > 3)
      std::abort();
  }
  void bit_image(const zev::sim::Bitmap& b) override {
    // ESC * bands: at most 65535 columns, doubled, and 24 dots tall.
    if (b.width <= 0 || b.width > 2 * 65535 || b.height != 24 ||
        b.dots.size() != static_cast<size_t>(b.width) * static_cast<size_t>(b.height))
      std::abort();
  }
};

class QuietHost : public zev::sim::InterpreterHost {
 public:
  void log(std::string line) override {
    if (line.empty()) std::abort();
  }
  void request(zev::sim::DeviceRequest, int) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  CheckingSink sink;
  QuietHost host;
  zev::sim::Interpreter interpreter(host, &sink);
  // The first byte chooses the piece size, so that commands are also cut across feeds.
  const size_t piece = 1 + data[0] % 64;
  for (size_t at = 1; at < size; at += piece) {
    interpreter.feed(data + at, std::min(piece, size - at));
    if (data[at] == 0x7F) interpreter.flush();
    // Only a command still arriving is kept, and none is larger than the largest allowed.
    if (interpreter.pending_bytes() > zev::sim::Interpreter::kMaxRasterBytes + 16) std::abort();
  }
  interpreter.finish();
  return 0;
}
