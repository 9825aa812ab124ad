// The ESC/POS stream interpreter of the virtual printer. It frames commands byte by byte from
// the printer's side, so queries are found only at command boundaries, never inside payloads.
#include "escpos_interpreter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "charset.h"

namespace zev::sim {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kGs = 0x1D;
constexpr uint8_t kDle = 0x10;
constexpr uint8_t kFs = 0x1C;

// A text run is handed on once it grows this long, so an endless text cannot grow a buffer.
constexpr size_t kMaxRun = 4096;

constexpr char kDriverText[] = "ZEV-MOBILE-PRINTER-DRIVER-2026";
constexpr size_t kMaxDriverIdBlock = 25;
constexpr uint8_t kDriverValues[5][3] = {{0x9A, 0x01, 0xC3},
                                         {0xB4, 0x02, 0xD5},
                                         {0xC7, 0x03, 0xE1},
                                         {0xD2, 0x04, 0xF6},
                                         {0xE9, 0x05, 0x8B}};

std::string hex2(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%02X", v & 0xFF);
  return b;
}

const char* align_word(Align a) {
  switch (a) {
    case Align::kCenter:
      return "centre";
    case Align::kRight:
      return "right";
    default:
      return "left";
  }
}

const char* symbology_name(LinearSymbology s) {
  switch (s) {
    case LinearSymbology::kUpcA:
      return "UPC-A";
    case LinearSymbology::kUpcE:
      return "UPC-E";
    case LinearSymbology::kEan13:
      return "EAN13";
    case LinearSymbology::kEan8:
      return "EAN8";
    case LinearSymbology::kCode39:
      return "CODE39";
    case LinearSymbology::kItf:
      return "ITF";
    case LinearSymbology::kCodabar:
      return "CODABAR";
    case LinearSymbology::kCode93:
      return "CODE93";
    case LinearSymbology::kCode128:
      return "CODE128";
  }
  return "?";
}

const char* symbol_family(int cn) {
  static const char* names[] = {"PDF417", "QR", "MaxiCode", "DataBar"};
  return cn >= 0x30 && cn <= 0x33 ? names[cn - 0x30] : nullptr;
}

// 0/48, 1/49, 2/50...: the ESC/POS habit of taking a number or its digit.
int small_arg(uint8_t n) { return n >= 0x30 && n <= 0x39 ? n - 0x30 : n; }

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

std::vector<uint8_t> expected_driver_id_block(uint8_t a, uint8_t b) {
  if (a < 0x21 || a > 0x7E || b < 0x21 || b > 0x7E || a == b) return {};
  const int k = (a + b) % 5;
  const int len = 12 + (a ^ b) % 8;
  std::vector<uint8_t> out{0x1F, 0x5A, a, 0x1F, 0x7C, b};
  out.insert(out.end(), kDriverText, kDriverText + k + 2);
  out.insert(out.end(), kDriverValues[k], kDriverValues[k] + 3);
  out.insert(out.end(), kDriverText + k + 2, kDriverText + k + 2 + (len - k - 5));
  return out;
}

Interpreter::Interpreter(InterpreterHost& host, PaperSink* paper) : host_(host), paper_(paper) {}

void Interpreter::feed(const uint8_t* data, size_t size) {
  buffer_.insert(buffer_.end(), data, data + size);
  size_t pos = 0;
  while (pos < buffer_.size()) {
    if (skip_to_nul_) {
      while (pos < buffer_.size() && buffer_[pos] != 0x00) ++pos;
      if (pos < buffer_.size()) {
        ++pos;
        skip_to_nul_ = false;
      }
      continue;
    }
    if (discard_ > 0) {
      const size_t n = std::min(discard_, buffer_.size() - pos);
      pos += n;
      discard_ -= n;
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
  if (discard_ > 0) log("unfinished command: " + std::to_string(discard_) + " bytes missing");
  if (skip_to_nul_) log("unfinished command: barcode data without its final NUL");
  discard_ = 0;
  skip_to_nul_ = false;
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
      const std::u32string chars = decode_text(bytes, code_table_, intl_);
      if (drawing()) paper_->text(chars, style_);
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
      if (drawing())
        for (size_t i = 0; i < count; ++i) paper_->line_feed(align_);
      log("LF" + times);
      return;
    case Run::kUnknown:
      log("unknown bytes " +
          hex_bytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) + " (" +
          std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte)" : " bytes)"));
      return;
  }
}

void Interpreter::unknown(const uint8_t* bytes, size_t n) { add_to_run(Run::kUnknown, bytes, n); }

void Interpreter::reset_modes() {
  style_ = TextStyle{};
  align_ = Align::kLeft;
  code_table_ = 0;
  intl_ = 0;
  line_spacing_ = 30;
  barcode_ = LinearBarcode{};
  pdf_columns_ = pdf_rows_ = 0;
  pdf_row_height_ = 3;
  pdf_module_ = qr_module_ = 3;
  qr_model_ = 2;
  maxicode_mode_ = 2;
  databar_module_ = 2;
}

size_t Interpreter::step(const uint8_t* in, size_t n) {
  const uint8_t b = in[0];
  if (b >= 0x20) {
    size_t len = 1;
    while (len < n && in[len] >= 0x20) ++len;
    add_to_run(Run::kText, in, len);
    return len;
  }
  if (b == 0x00 || b == 0x0A) {
    size_t len = 1;
    while (len < n && in[len] == b) ++len;
    add_to_run(b == 0 ? Run::kNul : Run::kLineFeed, in, len);
    return len;
  }
  switch (b) {
    case 0x0C:
      end_run();
      if (drawing()) paper_->form_feed(align_);
      log("FF");
      host_.request(DeviceRequest::kFormFeed, 0);
      return 1;
    case 0x0D:
      end_run();
      log("CR");
      return 1;
    case 0x09:
      end_run();
      log("HT");
      return 1;
    case 0x04:
      end_run();
      log("EOT card reader disarm");
      host_.request(DeviceRequest::kDisarm, 0x04);
      return 1;
    case 0x08:
      return step_query(in, n);
    case kDle:
      return step_dle(in, n);
    case kEsc:
      return step_esc(in, n);
    case kFs:
      return step_fs(in, n);
    case kGs:
      return step_gs(in, n);
    case 0x1F:
      return step_driver_id(in, n);
    default:
      unknown(in, 1);
      return 1;
  }
}

size_t Interpreter::step_esc(const uint8_t* in, size_t n) {
  if (n < 2) return 0;
  const uint8_t c = in[1];
  // Commands with a fixed number of parameters that only need framing and a log line.
  auto plain = [&](size_t params, const char* what) -> size_t {
    if (n < 2 + params) return 0;
    end_run();
    std::string line = std::string("ESC ") + static_cast<char>(c);
    if (params) line += " " + hex_bytes(in + 2, params);
    log(line + " " + what);
    return 2 + params;
  };
  // These read their parameter byte below.
  if (n < 3 && c != 0 && std::strchr("!E-tRadJ3M", c) != nullptr) return 0;
  switch (c) {
    case '@':
      end_run();
      reset_modes();
      if (paper_) paper_->reset();
      log("ESC @ initialize");
      return 2;
    case '!': {
      end_run();
      const uint8_t m = in[2];
      style_.font_b = m & 0x01;
      style_.emphasized = m & 0x08;
      style_.height_mul = m & 0x10 ? 2 : 1;
      style_.width_mul = m & 0x20 ? 2 : 1;
      style_.underline = m & 0x80 ? 1 : 0;
      std::string line = "ESC ! " + hex2(m) + (style_.font_b ? " font B" : " font A");
      if (style_.emphasized) line += ", emphasized";
      if (m & 0x10) line += ", double height";
      if (m & 0x20) line += ", double width";
      if (style_.underline) line += ", underline";
      log(line);
      return 3;
    }
    case 'E':
      end_run();
      style_.emphasized = in[2] & 1;
      log(std::string("ESC E ") + std::to_string(in[2]) +
          (style_.emphasized ? " emphasized on" : " emphasized off"));
      return 3;
    case '-': {
      end_run();
      const int u = small_arg(in[2]);
      style_.underline = u == 1 || u == 2 ? u : 0;
      log("ESC - " + std::to_string(in[2]) + " underline " +
          (style_.underline ? std::to_string(style_.underline) + " dot" : std::string("off")));
      return 3;
    }
    case 't': {
      end_run();
      code_table_ = in[2];
      const std::string name = code_table_name(code_table_);
      log("ESC t " + std::to_string(in[2]) + " " +
          (name.empty() ? "(unknown code table, PC437 used)" : name));
      return 3;
    }
    case 'R': {
      end_run();
      const std::string name = international_set_name(in[2]);
      intl_ = name.empty() ? 0 : in[2];
      log("ESC R " + std::to_string(in[2]) + " " +
          (name.empty() ? "(unknown set, USA used)" : name));
      return 3;
    }
    case 'a': {
      end_run();
      const int a = small_arg(in[2]);
      if (a <= 2) {
        align_ = static_cast<Align>(a);
        log("ESC a " + std::to_string(in[2]) + " " + align_word(align_));
      } else {
        log("ESC a " + std::to_string(in[2]) + " (not an alignment, ignored)");
      }
      return 3;
    }
    case 'd':
      end_run();
      if (drawing()) paper_->feed_dots(in[2] * line_spacing_, align_);
      log("ESC d " + std::to_string(in[2]) + " feed " + std::to_string(in[2]) + " lines");
      return 3;
    case 'J':
      end_run();
      if (drawing()) paper_->feed_dots(in[2], align_);
      log("ESC J " + std::to_string(in[2]) + " feed " + std::to_string(in[2]) + " dots");
      return 3;
    case '2':
      end_run();
      line_spacing_ = 30;
      log("ESC 2 default line spacing");
      return 2;
    case '3':
      end_run();
      line_spacing_ = in[2];
      log("ESC 3 " + std::to_string(in[2]) + " line spacing");
      return 3;
    case 'M': {
      end_run();
      const uint8_t x = in[2];
      if (x == 'H' || x == 'E' || x == 'B') {
        log(std::string("ESC M ") + static_cast<char>(x) + " card reader arm");
        host_.request(DeviceRequest::kArm, x);
      } else if (x == 'c') {
        log("ESC M c card reader disarm");
        host_.request(DeviceRequest::kDisarm, 'c');
      } else if (x == 'I') {
        log("ESC M I card reader setting query");
        host_.request(DeviceRequest::kReaderSetting, 0);
      } else if (small_arg(x) <= 1) {
        style_.font_b = small_arg(x) == 1;
        log("ESC M " + std::to_string(x) + (style_.font_b ? " font B" : " font A"));
      } else {
        log("ESC M " + hex2(x) + " (unknown card reader command, ignored)");
      }
      return 3;
    }
    case ' ':
      return plain(1, "character spacing");
    case 'G':
      return plain(1, "double strike");
    case 'V':
      return plain(1, "rotation");
    case '{':
      return plain(1, "upside down");
    case '=':
      return plain(1, "peripheral device");
    case 'U':
      return plain(1, "unidirectional printing");
    case 'c':
      return plain(2, "panel or sensor setting");
    case '$':
      return plain(2, "absolute position");
    case '\\':
      return plain(2, "relative position");
    case 'p':
      return plain(3, "drawer pulse");
    case 'r':
      return plain(1, "print colour");
    case '%':
      return plain(1, "user-defined characters");
    case '?':
      return plain(1, "cancel user-defined character");
    case 'T':
      return plain(1, "page mode print direction");
    case 'W':
      return plain(8, "page mode print area");
    case 'L':
      return plain(0, "page mode");
    case 'S':
      return plain(0, "standard mode");
    case 'D': {
      // Up to 32 tab positions ended by NUL.
      constexpr size_t kMaxTabs = 32;
      const size_t looked = std::min(n - 2, kMaxTabs + 1);
      const auto* nul = static_cast<const uint8_t*>(std::memchr(in + 2, 0, looked));
      if (nul == nullptr && looked <= kMaxTabs) return 0;
      end_run();
      if (nul == nullptr) {
        log("ESC D more than " + std::to_string(kMaxTabs) + " tab positions: skipped");
        return 2 + kMaxTabs;
      }
      const size_t tabs = static_cast<size_t>(nul - (in + 2));
      log("ESC D " + std::to_string(tabs) + " tab positions");
      return 3 + tabs;
    }
    case '&': {
      // ESC & y c1 c2, then for each character c1..c2 its width x and y * x bytes of dots.
      if (n < 5) return 0;
      const size_t y = in[2];
      size_t at = 5;
      for (int ch = in[3]; ch <= in[4]; ++ch) {
        if (at >= n) return 0;
        at += 1 + y * in[at];
      }
      if (at > n) return 0;
      end_run();
      log("ESC & " + std::to_string(in[4] >= in[3] ? in[4] - in[3] + 1 : 0) +
          " user-defined characters (" + std::to_string(at) + " bytes, not drawn)");
      return at;
    }
    case 'i':
      return plain(0, "partial cut");
    case 'm':
      return plain(0, "partial cut");
    case '*': {
      if (n < 5) return 0;
      const uint8_t m = in[2];
      const size_t columns = in[3] | in[4] << 8;
      size_t bytes;
      if (m == 0 || m == 1)
        bytes = columns;
      else if (m == 32 || m == 33)
        bytes = 3 * columns;
      else {
        unknown(in, 2);
        return 2;
      }
      if (n < 5 + bytes) return 0;
      end_run();
      log("ESC * " + std::to_string(m) + " bit image, " + std::to_string(columns) +
          " columns (not drawn)");
      return 5 + bytes;
    }
    default:
      unknown(in, 2);
      return 2;
  }
}

size_t Interpreter::step_gs(const uint8_t* in, size_t n) {
  if (n < 3) return 0;
  const uint8_t c = in[1];
  const uint8_t v = in[2];
  auto plain = [&](size_t params, const char* what) -> size_t {
    if (n < 2 + params) return 0;
    end_run();
    log(std::string("GS ") + static_cast<char>(c) + " " + hex_bytes(in + 2, params) + " " + what);
    return 2 + params;
  };
  switch (c) {
    case '!':
      end_run();
      style_.width_mul = ((v >> 4) & 0x07) + 1;
      style_.height_mul = (v & 0x07) + 1;
      log("GS ! " + hex2(v) + " width " + std::to_string(style_.width_mul) + ", height " +
          std::to_string(style_.height_mul));
      return 3;
    case 'B':
      end_run();
      style_.reverse = v & 1;
      log("GS B " + std::to_string(v) + (style_.reverse ? " reverse on" : " reverse off"));
      return 3;
    case 'H': {
      end_run();
      static const char* words[] = {"none", "above", "below", "above and below"};
      const int p = small_arg(v);
      barcode_.hri = p <= 3 ? static_cast<HriPosition>(p) : HriPosition::kNone;
      log("GS H " + std::to_string(v) + " HRI " + words[static_cast<int>(barcode_.hri)]);
      return 3;
    }
    case 'f':
      end_run();
      barcode_.hri_font_b = small_arg(v) == 1;
      log("GS f " + std::to_string(v) + (barcode_.hri_font_b ? " HRI font B" : " HRI font A"));
      return 3;
    case 'h':
      end_run();
      barcode_.height = v;
      log("GS h " + std::to_string(v) + " bar height");
      return 3;
    case 'w':
      end_run();
      barcode_.module_width = v;
      log("GS w " + std::to_string(v) + " module width");
      return 3;
    case 'I':
      if (v == 0x62) {
        // The battery query carries a trailing 00.
        if (n < 4) return 0;
        end_run();
        if (in[3] == 0x00) {
          log("GS I b 00 battery query");
          host_.request(DeviceRequest::kBattery, 2);
          return 4;
        }
        log("GS I b battery query (no trailing 00)");
        host_.request(DeviceRequest::kBattery, 2);
        return 3;
      }
      end_run();
      if (v == 0x41) {
        log("GS I 65 firmware version query");
        host_.request(DeviceRequest::kVersion, 0);
      } else {
        log("GS I " + std::to_string(v) + " printer id query (no reply)");
      }
      return 3;
    case 'v':
      return step_raster(in, n);
    case 'k':
      return step_barcode(in, n);
    case '(': {
      if (v == 'k') return step_symbol(in, n);
      if (n < 5) return 0;
      const size_t len = in[3] | in[4] << 8;
      if (n < 5 + len) return 0;
      end_run();
      log(std::string("GS ( ") + static_cast<char>(v) + " (" + std::to_string(len) +
          " parameter bytes, ignored)");
      return 5 + len;
    }
    case 'V':
      if (v == 65 || v == 66) return plain(2, "cut");
      return plain(1, "cut");
    case '*': {
      // GS * x y: a downloaded image of x * y * 8 bytes.
      if (n < 4) return 0;
      const size_t bytes = static_cast<size_t>(in[2]) * in[3] * 8;
      if (n < 4 + bytes) return 0;
      end_run();
      log("GS * " + std::to_string(in[2]) + " x " + std::to_string(in[3]) +
          " downloaded image (not drawn)");
      return 4 + bytes;
    }
    case '/':
      return plain(1, "print downloaded image (not drawn)");
    case 'L':
      return plain(2, "left margin");
    case 'W':
      return plain(2, "print area width");
    case 'P':
      return plain(2, "motion units");
    case '$':
      return plain(2, "vertical position");
    case 'a':
      return plain(1, "automatic status back (no reply)");
    case 'r':
      return plain(1, "status query (no reply)");
    case 'b':
      return plain(1, "font smoothing");
    default:
      unknown(in, 2);
      return 2;
  }
}

size_t Interpreter::step_dle(const uint8_t* in, size_t n) {
  if (n < 3) return 0;
  const uint8_t c = in[1];
  if (c == 0x04) {
    end_run();
    static const char* what[] = {"", "printer", "off-line", "error", "paper sensor"};
    const uint8_t m = in[2];
    if (m >= 1 && m <= 4) {
      log("DLE EOT " + std::to_string(m) + " " + what[m] + " status query");
      host_.request(DeviceRequest::kStatus, m);
    } else {
      log("DLE EOT " + std::to_string(m) + " (unknown status, no reply)");
    }
    return 3;
  }
  if (c == 0x14) {
    const uint8_t fn = in[2];
    size_t len;
    switch (fn) {
      case 7:
        len = 4;
        break;
      case 1:
      case 2:
        len = 5;
        break;
      case 8:
        len = 10;
        break;
      default:
        unknown(in, 3);
        return 3;
    }
    if (n < len) return 0;
    end_run();
    if (fn == 7 && in[3] == 5) {
      log("DLE DC4 07 05 battery query");
      host_.request(DeviceRequest::kBattery, 1);
    } else {
      log("DLE DC4 " + hex_bytes(in + 2, len - 2) + " (no reply)");
    }
    return len;
  }
  end_run();
  if (c == 0x05) {
    log("DLE ENQ " + std::to_string(in[2]) + " real-time request");
    return 3;
  }
  unknown(in, 2);
  return 2;
}

size_t Interpreter::step_fs(const uint8_t* in, size_t n) {
  if (n < 2) return 0;
  const uint8_t c = in[1];
  size_t len;
  switch (c) {
    case '&':
    case '.':
      len = 2;
      break;
    case '!':
    case '-':
    case 'C':
      len = 3;
      break;
    case 'p':
      len = 4;
      break;
    default:
      unknown(in, 2);
      return 2;
  }
  if (n < len) return 0;
  end_run();
  log(std::string("FS ") + static_cast<char>(c) +
      (len > 2 ? " " + hex_bytes(in + 2, len - 2) : "") + " (ignored)");
  return len;
}

size_t Interpreter::step_query(const uint8_t* in, size_t n) {
  if (n < 5) return 0;
  const size_t len = in[3] | in[4] << 8;
  const std::string head = "query 08 " + hex_bytes(in + 1, 2);
  if (len > kMaxQueryParams) {
    end_run();
    log(head + " with " + std::to_string(len) + " parameter bytes: too large, skipped");
    return 5;
  }
  if (n < 5 + len) return 0;
  end_run();
  const uint8_t* p = in + 5;
  if (in[1] == 0x5E && in[2] == 0x45) {
    log(head + " card reader option" + (len ? " (" + hex_bytes(p, len) + ")" : ""));
    host_.request(DeviceRequest::kOption, 0);
  } else if (in[1] == 0x4D && in[2] == 0x53 && len == 2 && p[0] == 0x34 && p[1] >= '1' &&
             p[1] <= '3') {
    log(head + " track setting " + static_cast<char>(p[1]));
    host_.request(DeviceRequest::kTrackSetting, p[1] - '0');
  } else {
    log(head + (len ? " " + hex_bytes(p, len) : "") + " (unknown query, no reply)");
  }
  return 5 + len;
}

size_t Interpreter::step_driver_id(const uint8_t* in, size_t n) {
  // The frame: introducer 1F 5A, A, separator 1F 7C, B. Bytes that break off the frame early
  // are skipped as an unknown command, so that they are not printed.
  static const uint8_t frame[] = {0x1F, 0x5A, 0, 0x1F, 0x7C};
  size_t framed = 1;
  while (framed < 5 && framed < n && (framed == 2 || in[framed] == frame[framed])) ++framed;
  if (framed < 5 && framed < n) {
    unknown(in, framed);
    return framed;
  }
  if (n < 6) return 0;
  const std::vector<uint8_t> expected = expected_driver_id_block(in[2], in[5]);
  if (!expected.empty()) {
    const size_t have = std::min(n, expected.size());
    if (std::equal(in, in + have, expected.begin())) {
      if (have < expected.size()) return 0;
      end_run();
      log("driver id block (" + std::to_string(expected.size()) + " bytes)");
      return expected.size();
    }
  }
  // A framed block that breaks the rule: skip the frame and whatever follows it in the block's
  // own shape (the identification text from its start, one 3-byte value inside), at most the
  // longest block, so that neither its pieces nor the text behind it are mistaken for each other.
  size_t at = 6, text_at = 0;
  bool value_seen = false;
  while (at < n && at < kMaxDriverIdBlock) {
    if (text_at < sizeof kDriverText - 1 && in[at] == static_cast<uint8_t>(kDriverText[text_at])) {
      ++at;
      ++text_at;
      continue;
    }
    if (value_seen) break;
    const size_t have = std::min<size_t>(3, n - at);
    bool is_value = false;
    for (const auto& v : kDriverValues) is_value = is_value || std::equal(v, v + have, in + at);
    if (!is_value) break;
    if (have < 3) return 0;  // a value cut by the end of what has arrived
    value_seen = true;
    at += 3;
  }
  if (at == n && at < kMaxDriverIdBlock) return 0;  // the block may go on in the next bytes
  end_run();
  log("malformed driver id block " + hex_bytes(in, at) + " (" + std::to_string(at) +
      " bytes, skipped)");
  return at;
}

size_t Interpreter::step_raster(const uint8_t* in, size_t n) {
  if (in[2] != 0x30) {
    unknown(in, 2);
    return 2;
  }
  if (n < 8) return 0;
  const int m = small_arg(in[3]);
  const size_t x = in[4] | in[5] << 8;
  const size_t y = in[6] | in[7] << 8;
  const size_t total = x * y;
  std::string line = "GS v 0 " + std::to_string(x) + " x " + std::to_string(y);
  if (x > kMaxRasterRowBytes || total > kMaxRasterBytes) {
    end_run();
    log(line + ": " + std::to_string(total) + " bytes, too large, skipped");
    discard_ = total;
    return 8;
  }
  if (n < 8 + total) return 0;
  end_run();
  const int sx = m == 1 || m == 3 ? 2 : 1;
  const int sy = m == 2 || m == 3 ? 2 : 1;
  if (drawing() && total > 0) {
    std::vector<uint8_t> dots(in + 8, in + 8 + total);
    paper_->raster(dots, static_cast<int>(x), static_cast<int>(y), align_, sx, sy);
  }
  line += " (" + std::to_string(x * 8) + " x " + std::to_string(y) + " dots";
  if (m > 3) line += ", mode " + std::to_string(in[3]) + " taken as normal";
  if (sx > 1) line += ", double width";
  if (sy > 1) line += ", double height";
  log(line + ")");
  return 8 + total;
}

size_t Interpreter::step_barcode(const uint8_t* in, size_t n) {
  const uint8_t m = in[2];
  static const LinearSymbology first_form[] = {LinearSymbology::kUpcA,   LinearSymbology::kUpcE,
                                               LinearSymbology::kEan13,  LinearSymbology::kEan8,
                                               LinearSymbology::kCode39, LinearSymbology::kItf,
                                               LinearSymbology::kCodabar};
  std::string data;
  size_t used;
  bool known = true;
  LinearSymbology symbology = LinearSymbology::kCode128;
  if (m <= 8) {
    const size_t looked = std::min(n - 3, kMaxBarcodeTextBytes + 1);
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(in + 3, 0, looked));
    if (end == nullptr) {
      if (looked <= kMaxBarcodeTextBytes) return 0;
      // Too long for any barcode: its bytes up to the final NUL are dropped, not printed.
      end_run();
      log("GS k " + std::to_string(m) + " data longer than " +
          std::to_string(kMaxBarcodeTextBytes) + " bytes: skipped up to its NUL");
      skip_to_nul_ = true;
      return 3;
    }
    data.assign(reinterpret_cast<const char*>(in + 3), static_cast<size_t>(end - (in + 3)));
    used = static_cast<size_t>(end - in) + 1;
    known = m <= 6;
    if (known) symbology = first_form[m];
  } else if (m >= 65 && m <= 73) {
    if (n < 4) return 0;
    const size_t len = in[3];
    if (n < 4 + len) return 0;
    data.assign(reinterpret_cast<const char*>(in + 4), len);
    used = 4 + len;
    symbology = static_cast<LinearSymbology>(m - 65);
  } else {
    unknown(in, 3);
    return 3;
  }
  end_run();
  if (!known) {
    log("GS k " + std::to_string(m) + " (unknown symbology) " + quoted(data));
    return used;
  }
  std::string line = std::string("GS k ") + symbology_name(symbology);
  if (m >= 65) line += " n=" + std::to_string(data.size());
  log(line + " " + quoted(data));
  if (drawing()) {
    LinearBarcode code = barcode_;
    code.symbology = symbology;
    code.data = data;
    paper_->barcode(code, align_);
  }
  return used;
}

size_t Interpreter::step_symbol(const uint8_t* in, size_t n) {
  if (n < 5) return 0;
  const size_t len = in[3] | in[4] << 8;
  if (n < 5 + len) return 0;
  end_run();
  const size_t used = 5 + len;
  if (len < 2) {
    log("GS ( k with " + std::to_string(len) + " parameter bytes: malformed, skipped");
    return used;
  }
  const uint8_t cn = in[5];
  const uint8_t fn = in[6];
  const uint8_t* p = in + 7;
  const size_t plen = len - 2;
  const char* family = symbol_family(cn);
  if (family == nullptr) {
    log("GS ( k cn " + hex2(cn) + " fn " + hex2(fn) + " (" + std::to_string(plen) +
        " bytes, unknown symbol)");
    return used;
  }
  const int slot = cn - 0x30;
  const std::string head = std::string("GS ( k ") + family + " ";
  const int p0 = plen > 0 ? p[0] : -1;
  auto setting = [&](const char* what, int value) {
    log(head + what + " " + std::to_string(value));
  };
  switch (fn) {
    case 80:
      stored_data_[slot].assign(reinterpret_cast<const char*>(p + (plen > 0 ? 1 : 0)),
                                plen > 0 ? plen - 1 : 0);
      stored_[slot] = true;
      log(head + "store " + std::to_string(stored_data_[slot].size()) + " bytes " +
          quoted(stored_data_[slot], 40));
      return used;
    case 81: {
      if (!stored_[slot]) {
        log(head + "print (nothing stored, ignored)");
        return used;
      }
      Symbol2D s;
      s.data = stored_data_[slot];
      std::string detail;
      switch (slot) {
        case 0:
          s.kind = SymbolKind::kPdf417;
          s.module_size = pdf_module_;
          s.pdf_columns = pdf_columns_;
          s.pdf_rows = pdf_rows_;
          s.pdf_row_height = pdf_row_height_;
          detail = "module " + std::to_string(pdf_module_);
          break;
        case 1:
          s.kind = qr_model_ == 1 ? SymbolKind::kQrModel1 : SymbolKind::kQrModel2;
          s.module_size = qr_module_;
          detail = "model " + std::to_string(qr_model_) + ", module " + std::to_string(qr_module_);
          break;
        case 2:
          s.kind = SymbolKind::kMaxiCode;
          s.maxicode_mode = maxicode_mode_;
          detail = "mode " + std::to_string(maxicode_mode_);
          break;
        default:
          s.kind = SymbolKind::kDataBarStacked;
          s.module_size = databar_module_;
          detail = "module " + std::to_string(databar_module_);
          break;
      }
      log(head + "print (" + detail + ", " + std::to_string(s.data.size()) + " bytes)");
      if (drawing()) paper_->symbol(s, align_);
      return used;
    }
    default:
      break;
  }
  if (plen == 0) {
    log(head + "fn " + std::to_string(fn) + " without parameters (ignored)");
    return used;
  }
  if (slot == 0 && fn == 65)
    pdf_columns_ = p0, setting("columns", p0);
  else if (slot == 0 && fn == 66)
    pdf_rows_ = p0, setting("rows", p0);
  else if (slot == 0 && fn == 67)
    pdf_module_ = p0, setting("module width", p0);
  else if (slot == 0 && fn == 68)
    pdf_row_height_ = p0, setting("row height", p0);
  else if (slot == 1 && fn == 65) {
    qr_model_ = p0 == 49 ? 1 : 2;
    log(head + "model " + std::to_string(p0 - 48));
  } else if (slot == 1 && fn == 67)
    qr_module_ = p0, setting("module size", p0);
  else if (slot == 2 && fn == 65) {
    maxicode_mode_ = p0 >= 50 && p0 <= 54 ? p0 - 48 : 2;
    setting("mode", p0 - 48);
  } else if (slot == 3 && fn == 67)
    databar_module_ = p0, setting("module width", p0);
  else
    log(head + "fn " + std::to_string(fn) + " " + hex_bytes(p, plen) + " (ignored)");
  return used;
}

}  // namespace zev::sim
