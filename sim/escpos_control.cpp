// SPDX-License-Identifier: MIT
// Status and control: initialize, the card reader's commands, status and information queries,
// real-time commands, cut, drawer pulse and buzzer, the device's own queries and the driver
// identification block.
#include <algorithm>
#include <cstring>

#include "escpos_common.h"
#include "escpos_interpreter.h"

namespace zev::sim {

using namespace escpos;

namespace {

constexpr char kDriverText[] = "ZEV-MOBILE-PRINTER-DRIVER-2026";
constexpr size_t kMaxDriverIdBlock = 25;
constexpr uint8_t kDriverValues[5][3] = {{0x9A, 0x01, 0xC3},
                                         {0xB4, 0x02, 0xD5},
                                         {0xC7, 0x03, 0xE1},
                                         {0xD2, 0x04, 0xF6},
                                         {0xE9, 0x05, 0x8B}};

}  // namespace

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

void Interpreter::cut(bool partial, int feed) {
  const Align align = line_align();
  if (printing_line()) {
    if (feed > 0) paper_->feed_dots(feed, align);
    paper_->cut(partial);
  }
  line_started_ = false;
  host_.request(DeviceRequest::kCut, partial ? 1 : 0);
}

void Interpreter::mark(Mark what) {
  if (drawing()) paper_->mark(what);
}

void Interpreter::on_initialize(const Command&) {
  reset_modes();
  if (paper_) {
    paper_->reset();
    paper_->set_layout(layout_);
  }
  log("ESC @ initialize");
}

void Interpreter::on_bell(const Command&) {
  log("BEL beep");
  mark(Mark::kBuzzer);
}

void Interpreter::on_disarm_byte(const Command&) {
  log("EOT card reader disarm");
  host_.request(DeviceRequest::kDisarm, 0x04);
}

void Interpreter::on_reader(const Command& c) {
  const char x = c.entry->intro[2];
  if (x == 'H' || x == 'E' || x == 'B') {
    log(std::string("ESC M ") + x + " card reader arm");
    host_.request(DeviceRequest::kArm, x);
  } else if (x == 'c') {
    log("ESC M c card reader disarm");
    host_.request(DeviceRequest::kDisarm, 'c');
  } else {
    log("ESC M I card reader setting query");
    host_.request(DeviceRequest::kReaderSetting, 0);
  }
}

void Interpreter::on_pulse(const Command& c) {
  const uint8_t* p = c.params();
  log("ESC p " + std::to_string(p[0]) + " drawer pulse on pin " +
      (small_arg(p[0]) == 1 ? "5" : "2") + ", " + std::to_string(p[1] * 2) + " ms on, " +
      std::to_string(p[2] * 2) + " ms off");
  mark(Mark::kDrawerPulse);
}

void Interpreter::on_buzzer(const Command& c) {
  // ESC B n t: the buzzer sounds n times for t x 50 ms.
  log("ESC B buzzer " + std::to_string(c.param(0)) + " times, " + std::to_string(c.param(1) * 50) +
      " ms");
  mark(Mark::kBuzzer);
}

void Interpreter::on_beeper(const Command& c) {
  log("ESC ( A buzzer (" + std::to_string(c.param_count() - 2) + " parameter bytes)");
  mark(Mark::kBuzzer);
}

void Interpreter::on_cut(const Command& c) {
  const bool partial = c.entry->intro[1] == 'm';
  log(std::string(c.entry->name) + (partial ? " partial cut" : " full cut"));
  cut(partial, 0);
}

void Interpreter::on_gs_cut(const Command& c) {
  // GS V m: 0/48 full, 1/49 partial; GS V m n: 65/66 (and 97/98, 103/104) feed n dots first,
  // then cut.
  const uint8_t v = c.param(0);
  const bool with_feed = c.param_count() == 2;
  const bool partial = with_feed ? (v & 1) == 0 : small_arg(v) == 1;
  const int feed = with_feed ? c.param(1) : 0;
  if (!with_feed && small_arg(v) > 1) {
    log("GS V " + std::to_string(v) + " (not a cut, ignored)");
    return;
  }
  log("GS V " + std::to_string(v) + (with_feed ? " " + std::to_string(feed) : std::string()) +
      (partial ? " partial cut" : " full cut") +
      (feed ? " after " + std::to_string(feed) + " dots" : std::string()));
  cut(partial, feed);
}

void Interpreter::on_peripheral_status(const Command& c) {
  log("ESC u " + std::to_string(c.param(0)) + " drawer status query");
  host_.request(DeviceRequest::kDrawerStatus, 0);
}

void Interpreter::on_paper_status(const Command&) {
  log("ESC v paper sensor status query");
  host_.request(DeviceRequest::kPaperSensor, 0);
}

void Interpreter::on_battery(const Command& c) {
  // The battery query carries a trailing 00.
  if (c.param_count() == 1) {
    log("GS I b 00 battery query");
  } else {
    log("GS I b battery query (no trailing 00)");
  }
  host_.request(DeviceRequest::kBattery, 2);
}

void Interpreter::on_information(const Command& c) {
  const uint8_t v = c.param(0);
  if (v == 0x41) {
    log("GS I 65 firmware version query");
    host_.request(DeviceRequest::kVersion, 0);
  } else {
    log("GS I " + std::to_string(v) + " printer information query");
    host_.request(DeviceRequest::kPrinterId, v);
  }
}

void Interpreter::on_settings(const Command& c) { log_command(c, c.entry->what); }

void Interpreter::on_gs_status(const Command& c) {
  const uint8_t v = c.param(0);
  const int what = small_arg(v);
  if (what == 1 || what == 2) {
    log("GS r " + std::to_string(v) + (what == 1 ? " paper sensor" : " drawer") + " status query");
    host_.request(what == 1 ? DeviceRequest::kPaperSensor : DeviceRequest::kDrawerStatus, 0);
  } else {
    log("GS r " + std::to_string(v) + " (unknown status, no reply)");
  }
}

void Interpreter::on_process_id(const Command& c) {
  // GS ( H pL pH fn m d1 d2 d3 d4: fn 48 (m 48) answers 37 22 d1 d2 d3 d4 00; d are 30 to 39.
  const uint8_t* p = c.params() + 2;
  const size_t len = c.param_count() - 2;
  if (len == 6 && p[0] == 48 && p[1] == 48 &&
      std::all_of(p + 2, p + 6, [](uint8_t d) { return d >= '0' && d <= '9'; })) {
    log("GS ( H process ID " + std::string(reinterpret_cast<const char*>(p + 2), 4) + " query");
    host_.request(DeviceRequest::kProcessId, p[2] << 24 | p[3] << 16 | p[4] << 8 | p[5]);
    return;
  }
  log("GS ( H " + hex_bytes(p, len, 16) + " (no reply)");
}

void Interpreter::on_status(const Command& c) {
  static const char* what[] = {"", "printer", "off-line", "error", "paper sensor"};
  const uint8_t m = c.param(0);
  if (m >= 1 && m <= 4) {
    log("DLE EOT " + std::to_string(m) + " " + what[m] + " status query");
    host_.request(DeviceRequest::kStatus, m);
  } else {
    log_command(c, "(unknown status, no reply)");
  }
}

void Interpreter::on_realtime_request(const Command& c) {
  log("DLE ENQ " + std::to_string(c.param(0)) + " real-time request");
}

void Interpreter::on_realtime(const Command& c) {
  const uint8_t* p = c.params();
  const uint8_t fn = p[0];
  static const uint8_t kClear[] = {8, 1, 3, 20, 1, 6, 2, 8};
  switch (fn) {
    case 1:
      log("DLE DC4 1 real-time drawer pulse on pin " + std::string(p[1] == 1 ? "5" : "2") + ", " +
          std::to_string(p[2] * 100) + " ms");
      mark(Mark::kDrawerPulse);
      return;
    case 2:
      if (p[1] == 1 && p[2] == 8) {
        log("DLE DC4 2 power-off sequence");
        host_.request(DeviceRequest::kPowerOff, 0);
        return;
      }
      break;
    case 3:
      log("DLE DC4 3 real-time buzzer " + hex_bytes(p + 1, 5));
      mark(Mark::kBuzzer);
      return;
    case 7:
      if (p[1] == 5) {
        log("DLE DC4 07 05 battery query");
        host_.request(DeviceRequest::kBattery, 1);
        return;
      }
      break;
    case 8:
      if (std::equal(p, p + 8, kClear)) {
        log("DLE DC4 8 buffers cleared, standard mode");
        line_started_ = false;
        if (paper_) {
          paper_->discard_line();
          if (page_mode_) paper_->drop_page();
        }
        page_mode_ = false;
        host_.request(DeviceRequest::kBuffersCleared, 0);
        return;
      }
      break;
    default:
      break;
  }
  log_command(c, "(no reply)");
}

void Interpreter::on_query(const Command& c) {
  const uint8_t* in = c.bytes;
  const size_t len = le16(in + 3);
  const std::string head = "query 08 " + hex_bytes(in + 1, 2);
  if (!c.whole()) {
    log(head + " with " + std::to_string(len) + " parameter bytes: too large, skipped");
    return;
  }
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
}

void Interpreter::on_driver_id(const Command& c) {
  if (c.size < 6) {
    // A frame that breaks off early: its bytes are skipped, not printed.
    unknown(c.bytes, c.size);
    return;
  }
  const std::vector<uint8_t> expected = expected_driver_id_block(c.bytes[2], c.bytes[5]);
  if (!expected.empty() && c.size == expected.size() &&
      std::equal(c.bytes, c.bytes + c.size, expected.begin())) {
    log("driver id block (" + std::to_string(expected.size()) + " bytes)");
    return;
  }
  log("malformed driver id block " + hex_bytes(c.bytes, c.size) + " (" + std::to_string(c.size) +
      " bytes, skipped)");
}

namespace escpos {

size_t malformed_driver_id_length(const uint8_t* in, size_t n) {
  // A framed block that breaks the rule: the frame and whatever follows it in the block's own
  // shape (the identification text from its start, one 3-byte value inside), at most the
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
  return at;
}

}  // namespace escpos

}  // namespace zev::sim
