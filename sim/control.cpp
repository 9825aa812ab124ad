// SPDX-License-Identifier: MIT
// Control commands of the virtual printer: parsing a command line and carrying it out.
// Every bad word gets an error answer; nothing here throws or ends the printer.
#include "sim/control.h"

#include <charconv>
#include <map>

#include "sim/virtual_printer.h"

namespace zev::sim {
namespace {

const char kHelp[] =
    "commands: swipe [--track1 T] [--track2 T] [--track3 T], swipe-enc [--header HEX] "
    "[--payload HEX | --payload-len N], swipe-full TEXT, swipe-raw HEX (each with [--pieces N] "
    "[--gap MS]); cover open|closed; paper end|near-end|ok; error on|off; battery D; "
    "battery-byte HEX; version old|v1|v2|v3; version-text TEXT; msr-type C|0xNN; msr-option N; "
    "track-setting N TEXT; silent|garble|short on|off [version|reader|option|track|status|"
    "battery|all ...]; delay MS; split N [GAP_MS]; "
    "throttle BYTES_PER_S|off; hangup; cut; png PATH; state; armed; received; help; quit";

std::string ok(const std::string& what = "") { return what.empty() ? "ok" : "ok " + what; }
std::string error(const std::string& why) { return "error: " + why; }

// A whole decimal number within [lo, hi].
std::optional<long> number(const std::string& word, long lo, long hi) {
  long value = 0;
  const char* end = word.data() + word.size();
  const auto r = std::from_chars(word.data(), end, value);
  if (word.empty() || r.ec != std::errc() || r.ptr != end || value < lo || value > hi)
    return std::nullopt;
  return value;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hex bytes, with or without spaces between them ("1C03", "1C 03", "0x1C").
std::optional<Bytes> hex(const std::string& text) {
  Bytes out;
  std::string digits;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == ',' || c == ':') continue;
    if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      ++i;
      continue;
    }
    if (hex_digit(c) < 0) return std::nullopt;
    digits += c;
  }
  if (digits.size() % 2 != 0) return std::nullopt;
  for (size_t i = 0; i < digits.size(); i += 2)
    out.push_back(static_cast<uint8_t>(hex_digit(digits[i]) * 16 + hex_digit(digits[i + 1])));
  return out;
}

std::optional<bool> on_off(const std::string& word) {
  if (word == "on") return true;
  if (word == "off") return false;
  return std::nullopt;
}

// The words after the command: --name value options and the plain words in order.
struct Arguments {
  std::map<std::string, std::string> options;
  std::vector<std::string> plain;
  std::string bad;  // the reason the words do not parse, empty when they do
};

Arguments parse_arguments(const std::vector<std::string>& words,
                          std::initializer_list<const char*> known) {
  Arguments a;
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.size() > 2 && w.compare(0, 2, "--") == 0) {
      const std::string name = w.substr(2);
      bool listed = false;
      for (const char* k : known) listed = listed || name == k;
      if (!listed) {
        a.bad = "unknown option " + w;
        return a;
      }
      if (i + 1 >= words.size()) {
        a.bad = w + " needs a value";
        return a;
      }
      a.options[name] = words[++i];
    } else {
      a.plain.push_back(w);
    }
  }
  return a;
}

// --pieces and --gap of a swipe.
std::optional<Pieces> pieces_of(const Arguments& a, std::string& why) {
  Pieces p;
  if (auto it = a.options.find("pieces"); it != a.options.end()) {
    const auto n = number(it->second, 1, 1000);
    if (!n) {
      why = "--pieces must be 1 to 1000";
      return std::nullopt;
    }
    p.count = static_cast<int>(*n);
  }
  if (auto it = a.options.find("gap"); it != a.options.end()) {
    const auto n = number(it->second, 0, 60000);
    if (!n) {
      why = "--gap must be 0 to 60000 ms";
      return std::nullopt;
    }
    p.gap = std::chrono::milliseconds(*n);
  }
  return p;
}

std::string answer(const Outcome& o) { return o.ok ? ok(o.message) : error(o.message); }

std::string swipe_command(VirtualPrinter& printer, const std::vector<std::string>& words) {
  const std::string& cmd = words[0];
  Arguments a = parse_arguments(
      words, {"track1", "track2", "track3", "header", "payload", "payload-len", "pieces", "gap"});
  if (!a.bad.empty()) return error(a.bad);
  std::string why;
  const auto pieces = pieces_of(a, why);
  if (!pieces) return error(why);
  if (cmd == "swipe") {
    if (!a.plain.empty()) return error("swipe takes only --track1/2/3, --pieces and --gap");
    Tracks t;
    if (auto it = a.options.find("track1"); it != a.options.end()) t.track1 = it->second;
    if (auto it = a.options.find("track2"); it != a.options.end()) t.track2 = it->second;
    if (auto it = a.options.find("track3"); it != a.options.end()) t.track3 = it->second;
    return answer(printer.swipe(t, *pieces));
  }
  if (cmd == "swipe-enc") {
    std::array<uint8_t, 4> header{0x10, 0x20, 0x02, 0x05};
    if (auto it = a.options.find("header"); it != a.options.end()) {
      const auto bytes = hex(it->second);
      if (!bytes || bytes->size() != 4) return error("--header must be 4 hex bytes");
      std::copy(bytes->begin(), bytes->end(), header.begin());
    }
    Bytes payload = sample_payload(280);
    const bool given = a.options.count("payload") != 0;
    if (given && a.options.count("payload-len") != 0)
      return error("give --payload or --payload-len, not both");
    if (given) {
      const auto bytes = hex(a.options["payload"]);
      if (!bytes) return error("--payload must be hex bytes");
      payload = *bytes;
    } else if (auto it = a.options.find("payload-len"); it != a.options.end()) {
      const auto n = number(it->second, 0, 4096);
      if (!n) return error("--payload-len must be 0 to 4096");
      payload = sample_payload(static_cast<size_t>(*n));
    }
    return answer(printer.swipe_enciphered(header, payload, *pieces));
  }
  if (a.plain.size() != 1) return error(cmd + " needs one argument");
  if (cmd == "swipe-full") return answer(printer.swipe_full(a.plain[0], *pieces));
  const auto bytes = hex(a.plain[0]);
  if (!bytes || bytes->empty()) return error("swipe-raw needs hex bytes");
  return answer(printer.swipe_raw(*bytes, *pieces));
}

}  // namespace

std::optional<std::vector<std::string>> split_command_line(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\') {
      if (i + 1 >= line.size()) return std::nullopt;
      word += line[++i];
      in_word = true;
    } else if (quote) {
      if (c == quote)
        quote = 0;
      else
        word += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
      in_word = true;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (quote) return std::nullopt;
  if (in_word) words.push_back(word);
  return words;
}

std::string run_control_command(VirtualPrinter& printer, const std::string& line,
                                const std::function<void()>& on_quit) {
  const auto split = split_command_line(line);
  if (!split) return error("unterminated quote or trailing backslash");
  const std::vector<std::string>& w = *split;
  if (w.empty()) return error("empty command (try help)");
  const std::string& cmd = w[0];
  const size_t args = w.size() - 1;
  auto need = [&](size_t n) { return args == n; };

  if (cmd == "swipe" || cmd == "swipe-enc" || cmd == "swipe-full" || cmd == "swipe-raw")
    return swipe_command(printer, w);
  if (cmd == "help" && need(0)) return ok(kHelp);
  if (cmd == "state" && need(0)) return ok(printer.state_text());
  if (cmd == "armed" && need(0)) return ok(printer.armed() ? "armed" : "not armed");
  if (cmd == "received" && need(0)) return ok(std::to_string(printer.received_size()) + " bytes");
  if (cmd == "hangup" && need(0)) {
    printer.hangup();
    return ok("hung up");
  }
  if (cmd == "quit" && need(0)) {
    if (on_quit) on_quit();
    return ok("bye");
  }
  if (cmd == "cover" && need(1)) {
    if (w[1] != "open" && w[1] != "closed") return error("cover open|closed");
    printer.set_cover_open(w[1] == "open");
    return ok("cover " + w[1]);
  }
  if (cmd == "paper" && need(1)) {
    if (w[1] != "end" && w[1] != "near-end" && w[1] != "ok") return error("paper end|near-end|ok");
    printer.set_paper_end(w[1] == "end");
    printer.set_paper_near_end(w[1] == "near-end");
    return ok("paper " + w[1]);
  }
  if (cmd == "error" && need(1)) {
    const auto on = on_off(w[1]);
    if (!on) return error("error on|off");
    printer.set_error(*on);
    return ok("error " + w[1]);
  }
  if (cmd == "battery" && need(1)) {
    const auto d = number(w[1], 0, 9);
    if (!d || !printer.set_battery(static_cast<int>(*d))) return error("battery digit 0 to 9");
    return ok("battery " + w[1]);
  }
  if (cmd == "battery-byte" && need(1)) {
    const auto b = hex(w[1]);
    if (!b || b->size() != 1) return error("battery-byte takes one hex byte");
    printer.set_battery_byte((*b)[0]);
    return ok("battery byte " + w[1]);
  }
  if (cmd == "version" && need(1)) {
    if (!printer.set_version_preset(w[1])) return error("version old|v1|v2|v3 (or version-text)");
    return ok("version \"" + printer.profile().version + "\"");
  }
  if (cmd == "version-text" && need(1)) {
    if (w[1].size() > 39 || w[1].find('\0') != std::string::npos)
      return error("version text of at most 39 bytes, without 00");
    printer.set_version(w[1]);
    return ok("version \"" + w[1] + "\"");
  }
  if (cmd == "msr-type" && need(1)) {
    uint8_t type;
    if (w[1].size() == 1) {
      type = static_cast<uint8_t>(w[1][0]);
    } else {
      const auto b = hex(w[1]);
      if (!b || b->size() != 1) return error("msr-type takes a character or one hex byte");
      type = (*b)[0];
    }
    printer.set_msr_type(type);
    return ok("reader type " + w[1]);
  }
  if (cmd == "msr-option" && need(1)) {
    const auto n = number(w[1], 0, 3);
    if (!n || !printer.set_msr_option(static_cast<int>(*n))) return error("msr-option 0 to 3");
    return ok("reader option " + w[1]);
  }
  if (cmd == "track-setting" && need(2)) {
    const auto n = number(w[1], 1, 3);
    if (!n || !printer.set_track_setting(static_cast<int>(*n), w[2]))
      return error("track-setting 1..3 TEXT (at most 26 bytes)");
    return ok("track " + w[1] + " setting \"" + w[2] + "\"");
  }
  if ((cmd == "silent" || cmd == "garble" || cmd == "short") && args >= 1) {
    const auto on = on_off(w[1]);
    ReplyKinds kinds = args == 1 ? kAllReplies : 0;
    for (size_t i = 2; i < w.size(); ++i) {
      const ReplyKinds kind = reply_kind(w[i]);
      if (kind == 0) return error("unknown reply kind " + w[i]);
      kinds |= kind;
    }
    if (!on) return error(cmd + " on|off [version|reader|option|track|status|battery|all ...]");
    if (cmd == "silent") printer.set_silent(*on, kinds);
    if (cmd == "garble") printer.set_garble(*on, kinds);
    if (cmd == "short") printer.set_short(*on, kinds);
    return ok(cmd + " " + w[1]);
  }
  if (cmd == "delay" && need(1)) {
    const auto n = number(w[1], 0, 60000);
    if (!n) return error("delay 0 to 60000 ms");
    printer.set_delay(std::chrono::milliseconds(*n));
    return ok("delay " + w[1] + " ms");
  }
  if (cmd == "split" && (need(1) || need(2))) {
    const auto n = number(w[1], 1, 1000);
    const auto gap = args == 2 ? number(w[2], 0, 60000) : std::optional<long>(20);
    if (!n || !gap) return error("split PIECES (1 to 1000) [GAP_MS]");
    printer.set_split(static_cast<int>(*n), std::chrono::milliseconds(*gap));
    return ok("split " + w[1] + ", " + std::to_string(*gap) + " ms apart");
  }
  if (cmd == "throttle" && need(1)) {
    const auto n = w[1] == "off" ? std::optional<long>(0) : number(w[1], 1, 100000000);
    if (!n) return error("throttle BYTES_PER_SECOND|off (115200 bit/s is 11520)");
    printer.set_throttle(static_cast<int>(*n));
    return ok(*n ? "throttle " + w[1] + " bytes/s" : "throttle off");
  }
  if (cmd == "cut" && args == 0) {
    const Outcome done = printer.cut_page();
    return done ? ok(done.message) : error(done.message);
  }
  if (cmd == "png" && need(1)) {
    if (!printer.write_png(w[1])) return error("cannot write " + w[1] + " (or no paper renderer)");
    return ok("wrote " + w[1]);
  }
  static const char* kKnown[] = {
      "help",         "state",    "armed",      "received",      "hangup",       "quit",
      "cover",        "paper",    "error",      "battery",       "battery-byte", "version",
      "version-text", "msr-type", "msr-option", "track-setting", "silent",       "garble",
      "short",        "delay",    "split",      "throttle",      "png",          "cut"};
  for (const char* k : kKnown)
    if (cmd == k) return error("wrong number of arguments for " + cmd + " (try help)");
  return error("unknown command " + cmd + " (try help)");
}

}  // namespace zev::sim
