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
  if (drawing()) {
    if (feed > 0) paper_->feed_dots(feed, align_);
    paper_->cut(partial);
  }
  host_.request(DeviceRequest::kCut, partial ? 1 : 0);
}

void Interpreter::mark(Mark what) {
  if (drawing()) paper_->mark(what);
}

size_t Interpreter::control_byte(const uint8_t* in, size_t) {
  switch (in[0]) {
    case 0x04:
      end_run();
      log("EOT card reader disarm");
      host_.request(DeviceRequest::kDisarm, 0x04);
      return 1;
    case 0x07:
      end_run();
      log("BEL beep");
      mark(Mark::kBuzzer);
      return 1;
    default:
      return kNotMine;
  }
}

size_t Interpreter::control_esc(const uint8_t* in, size_t n) {
  const uint8_t c = in[1];
  switch (c) {
    case '@':
      end_run();
      reset_modes();
      if (paper_) {
        paper_->reset();
        paper_->set_layout(layout_);
      }
      log("ESC @ initialize");
      return 2;
    case 'M': {
      if (n < 3) return 0;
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
      } else {
        log("ESC M " + hex2(x) + " (unknown card reader command, ignored)");
      }
      return 3;
    }
    case 'p': {
      if (n < 5) return 0;
      end_run();
      log("ESC p " + std::to_string(in[2]) + " drawer pulse on pin " +
          (small_arg(in[2]) == 1 ? "5" : "2") + ", " + std::to_string(in[3] * 2) + " ms on, " +
          std::to_string(in[4] * 2) + " ms off");
      mark(Mark::kDrawerPulse);
      return 5;
    }
    case 'B': {
      // ESC B n t: the buzzer sounds n times for t x 50 ms.
      if (n < 4) return 0;
      end_run();
      log("ESC B buzzer " + std::to_string(in[2]) + " times, " + std::to_string(in[3] * 50) +
          " ms");
      mark(Mark::kBuzzer);
      return 4;
    }
    case '(': {
      // ESC ( x pL pH ...: ESC ( A sounds the buzzer; the others are logged.
      if (n < 5) return 0;
      const size_t len = le16(in + 3);
      if (n < 5 + len) return 0;
      end_run();
      if (in[2] == 'A') {
        log("ESC ( A buzzer (" + std::to_string(len) + " parameter bytes)");
        mark(Mark::kBuzzer);
      } else {
        log(std::string("ESC ( ") + static_cast<char>(in[2]) + " (" + std::to_string(len) +
            " parameter bytes, ignored)");
      }
      return 5 + len;
    }
    case 'i':
    case 'm':
      end_run();
      log(std::string("ESC ") + static_cast<char>(c) + (c == 'i' ? " full cut" : " partial cut"));
      cut(c == 'm', 0);
      return 2;
    case '=':
      return logged("ESC", in, n, 1, "peripheral device");
    case 'U':
      return logged("ESC", in, n, 1, "unidirectional printing");
    case 'c':
      return logged("ESC", in, n, 2, "panel or sensor setting");
    default:
      return kNotMine;
  }
}

size_t Interpreter::control_gs(const uint8_t* in, size_t n) {
  const uint8_t c = in[1];
  const uint8_t v = in[2];
  switch (c) {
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
        log("GS I " + std::to_string(v) + " printer information query");
        host_.request(DeviceRequest::kPrinterId, v);
      }
      return 3;
    case 'r': {
      end_run();
      const int what = small_arg(v);
      if (what == 1 || what == 2) {
        log("GS r " + std::to_string(v) + (what == 1 ? " paper sensor" : " drawer") +
            " status query");
        host_.request(what == 1 ? DeviceRequest::kPaperSensor : DeviceRequest::kDrawerStatus, 0);
      } else {
        log("GS r " + std::to_string(v) + " (unknown status, no reply)");
      }
      return 3;
    }
    case 'V': {
      // GS V m: 0/48 full, 1/49 partial; GS V m n: 65/66 (and 97/98, 103/104) feed n dots
      // first, then cut.
      const bool with_feed = v == 65 || v == 66 || v == 97 || v == 98 || v == 103 || v == 104;
      if (with_feed && n < 4) return 0;
      end_run();
      const bool partial = with_feed ? (v & 1) == 0 : small_arg(v) == 1;
      const int feed = with_feed ? in[3] : 0;
      if (!with_feed && small_arg(v) > 1) {
        log("GS V " + std::to_string(v) + " (not a cut, ignored)");
        return 3;
      }
      log("GS V " + std::to_string(v) + (with_feed ? " " + std::to_string(feed) : std::string()) +
          (partial ? " partial cut" : " full cut") +
          (feed ? " after " + std::to_string(feed) + " dots" : std::string()));
      cut(partial, feed);
      return with_feed ? 4 : 3;
    }
    case '(': {
      // GS ( x pL pH ...: the functions not drawn here (test print, settings, ...).
      if (n < 5) return 0;
      const size_t len = le16(in + 3);
      if (n < 5 + len) return 0;
      end_run();
      log(std::string("GS ( ") + static_cast<char>(v) + " (" + std::to_string(len) +
          " parameter bytes, ignored)");
      return 5 + len;
    }
    case 'a':
      return logged("GS", in, n, 1, "automatic status back (no reply)");
    default:
      return kNotMine;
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
    } else if (fn == 1) {
      log("DLE DC4 1 real-time drawer pulse on pin " + std::string(in[3] == 1 ? "5" : "2") + ", " +
          std::to_string(in[4] * 100) + " ms");
      mark(Mark::kDrawerPulse);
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

size_t Interpreter::step_query(const uint8_t* in, size_t n) {
  if (n < 5) return 0;
  const size_t len = le16(in + 3);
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

}  // namespace zev::sim
