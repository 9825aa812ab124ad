// SPDX-License-Identifier: MIT
// The card read shared by `zev card` and `zev demo`, and the sample receipt of `zev demo`.
#include "demo.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "args.h"
#include "card_mask.h"
#include "zev.h"

namespace zev::cli {

// Public test data: the Visa test number, never issued to anyone.
const char* const kDemoTrack1 = "%B4111111111111111^TEST/CARD^2812101000000000000000000?";
const char* const kDemoTrack2 = ";4111111111111111=28121010000000000000?";

namespace {

// A buffer holds a track or the enciphered record, whichever is larger.
constexpr size_t kTrackBuffer = ZEV_ENCIPHERED_RECORD_SIZE;
constexpr size_t kTrackLength = ZEV_TRACK_SIZE;
constexpr size_t kFullTrackLength = ZEV_FULL_TRACK_SIZE;

// The countdown on the error stream: one line rewritten on a terminal, else one line per
// second.
class Countdown {
 public:
  Countdown(const Environment& env, uint64_t deadline) : env_(env), deadline_(deadline) {}
  ~Countdown() { end_line(); }
  // Ends the rewritten line on a terminal, so that what follows starts on a line of its own.
  void end_line() {
    if (shown_ && env_.err_is_terminal && !ended_) *env_.err << "\n";
    ended_ = true;
  }
  void update() {
    const uint64_t now = env_.now_ms();
    const uint64_t left = now >= deadline_ ? 0 : (deadline_ - now + 999) / 1000;
    if (shown_ && left == last_) return;
    last_ = left;
    shown_ = true;
    *env_.err << (env_.err_is_terminal ? "\r" : "") << "waiting for a card: " << left
              << " s left (Ctrl-C to cancel)" << (env_.err_is_terminal ? "  " : "\n");
    env_.err->flush();
  }

 private:
  const Environment& env_;
  uint64_t deadline_;
  uint64_t last_ = 0;
  bool shown_ = false;
  bool ended_ = false;
};

// The text at the start of a buffer, up to its first zero byte or max bytes.
std::string text_until_zero(const uint8_t* buffer, size_t max) {
  const auto* end = std::find(buffer, buffer + max, uint8_t{0});
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(end - buffer));
}

bool is_interrupted(const Environment& env) { return env.interrupted && env.interrupted->load(); }

// Leaves the card reader disarmed on both sides. A fetch that handed tracks out ended the
// armed state in the library only, and the printer's reader still reads; arming and
// disarming again sends it the disarming command that suits its firmware. False (with the
// failure printed) when that command did not go out.
bool disarm(Api& api, const Reporter& report) {
  int32_t state = ZEV_STATE_UNKNOWN;
  api.get_state(state);
  if (state != ZEV_STATE_MSR_ARMED && api.card_arm() != ZEV_OK) return true;
  const int32_t result = api.card_cancel();
  if (result != ZEV_OK) {
    report.failure(api, result);
    return false;
  }
  return true;
}

// Ends a wait that brought no card: disarms, ends the countdown line and says why the wait
// ended and whether the disarming went out. Returns status.
int end_wait(Api& api, const Reporter& report, Countdown& countdown, const std::string& why,
             int status) {
  const int32_t result = api.card_cancel();
  countdown.end_line();
  report.err() << report.prefix() << why;
  if (result == ZEV_OK) {
    report.err() << "; the card reader is disarmed\n";
  } else {
    report.err() << "; " << library_message(api, result) << "\n";
  }
  return status;
}

}  // namespace

int read_card(Api& api, const Environment& env, const Reporter& report, const CardOptions& options,
              CardRead& card) {
  const int32_t armed = api.card_arm();
  if (armed != ZEV_OK) return report.failure(api, armed);
  if (options.on_armed) options.on_armed();
  const uint64_t deadline = env.now_ms() + static_cast<uint64_t>(options.wait_seconds) * 1000;
  bool full_track_mode = false;
  Countdown countdown(env, deadline);
  for (;;) {
    countdown.update();
    if (is_interrupted(env)) {
      return end_wait(api, report, countdown, "interrupted", kExitInterrupted);
    }
    if (env.now_ms() >= deadline) {
      return end_wait(api, report, countdown,
                      "no card within " + std::to_string(options.wait_seconds) + " s", kExitFailed);
    }
    if (full_track_mode) {
      // The reader sends whole raw track blocks: nothing waits, so poll.
      uint8_t buffer[kFullTrackLength] = {};
      const int32_t result = api.card_read_full_track(buffer, sizeof buffer);
      if (result == ZEV_ERR_MSR_NO_DATA) {
        env.sleep_ms(100);
        continue;
      }
      if (result != ZEV_OK) {
        // Told before the disarming, whose own result would replace the library's message.
        countdown.end_line();
        report.failure(api, result);
        api.card_cancel();
        return kExitFailed;
      }
      card.kind = CardRead::Kind::kFullTrack;
      card.full_track = text_until_zero(buffer, kFullTrackLength);
      std::memset(buffer, 0, sizeof buffer);
      break;
    }
    uint8_t buffers[3][kTrackBuffer] = {};
    const int32_t result = api.card_read_tracks(buffers[0], buffers[1], buffers[2]);
    if (result == ZEV_ERR_MSR_NO_DATA) continue;  // nothing yet; the call waited up to 500 ms
    if (result == ZEV_ERR_MSR_NOT_OFFERED) {
      full_track_mode = true;
      continue;
    }
    if (result != ZEV_OK) {
      countdown.end_line();
      report.failure(api, result);
      api.card_cancel();
      return kExitFailed;
    }
    if (buffers[0][0] == 0x01) {
      // An enciphered record: 01, four header bytes, the payload, 00.
      card.kind = CardRead::Kind::kEnciphered;
      card.record.assign(buffers[0], buffers[0] + kTrackBuffer);
    } else {
      card.kind = CardRead::Kind::kTracks;
      for (size_t t = 0; t < 3; ++t) {
        card.tracks[t] = text_until_zero(buffers[t], kTrackLength);
        card.present[t] = !card.tracks[t].empty();
      }
      if (!card.present[0] && !card.present[1] && !card.present[2]) {
        // The reader type hands out no tracks by itself; the joined text still waits.
        uint8_t buffer[kFullTrackLength] = {};
        if (api.card_read_full_track(buffer, sizeof buffer) == ZEV_OK) {
          card.kind = CardRead::Kind::kFullTrack;
          card.full_track = text_until_zero(buffer, kFullTrackLength);
        }
        std::memset(buffer, 0, sizeof buffer);
      }
    }
    for (auto& b : buffers) std::memset(b, 0, sizeof b);
    break;
  }
  countdown.end_line();
  if (!disarm(api, report)) return kExitFailed;
  return kExitOk;
}

std::vector<std::string> card_lines(const CardRead& card, bool show) {
  std::vector<std::string> lines;
  const std::string number = show ? card_number(card) : masked_card_number(card);
  if (card.kind == CardRead::Kind::kEnciphered) {
    lines.push_back("enciphered record: " + std::to_string(card.record.size()) + " bytes, header " +
                    to_hex(std::span<const uint8_t>(card.record.data() + 1, 4)));
    if (show) lines.push_back("record: " + to_hex(card.record));
    return lines;
  }
  if (show) {
    if (card.kind == CardRead::Kind::kFullTrack) {
      lines.push_back("full track: " + printable(card.full_track));
    }
    for (size_t t = 0; t < 3; ++t) {
      if (card.present[t]) {
        lines.push_back("track " + std::to_string(t + 1) + ": " + printable(card.tracks[t]));
      }
    }
    if (!number.empty()) lines.push_back("card number: " + number);
    if (lines.empty()) lines.push_back("the card reader handed out no tracks");
    return lines;
  }
  // Name and expiry come from tracks 1 and 2 only (the full-track text holds them first).
  std::string read;
  for (size_t t = 0; t < 3; ++t) {
    if (card.present[t]) read += (read.empty() ? "" : ", ") + std::to_string(t + 1);
  }
  const CardHolder holder = find_holder(card.kind == CardRead::Kind::kFullTrack
                                            ? card.full_track
                                            : card.tracks[0] + "\x1c" + card.tracks[1]);
  if (!number.empty()) lines.push_back("card number: " + number);
  if (!holder.name.empty()) lines.push_back("name: " + holder.name);
  if (!holder.expiry.empty()) lines.push_back("expiry: " + holder.expiry);
  if (card.kind == CardRead::Kind::kFullTrack) {
    lines.push_back("full track read (" + std::to_string(card.full_track.size()) +
                    " bytes; --show prints it)");
  } else if (!read.empty()) {
    lines.push_back("tracks read: " + read + " (--show prints them)");
  } else {
    lines.push_back("the card reader handed out no tracks");
  }
  return lines;
}

std::string card_number(const CardRead& card) {
  // Track 2 first: it holds digits only; then track 1, track 3 and the full-track text.
  for (const std::string* text :
       {&card.tracks[1], &card.tracks[0], &card.tracks[2], &card.full_track}) {
    std::string number = find_card_number(*text);
    if (!number.empty()) return number;
  }
  return "";
}

std::string masked_card_number(const CardRead& card) {
  const std::string number = card_number(card);
  return number.empty() ? "" : mask_number(number);
}

std::string item_line(const std::string& name, const std::string& price, size_t width) {
  if (name.size() + 1 + price.size() >= width) return name + " " + price;
  return name + std::string(width - name.size() - price.size(), ' ') + price;
}

int run_demo(Api& api, const Environment& env, const Reporter& report, const DemoOptions& options) {
  struct Step {
    const char* what;
    std::function<int32_t()> call;
  };
  const auto text = [&api](const std::string& s, int32_t align, int32_t attribute, int32_t size) {
    return [&api, s, align, attribute, size] { return api.print_text(s, align, attribute, size); };
  };
  const std::vector<Step> receipt = {
      {"logo",
       [&] { return api.print_bitmap(options.logo, ZEV_BITMAP_OWN_WIDTH, ZEV_ALIGN_CENTER, 50); }},
      {"shop name",
       text("ZEV MOBILE SHOP\n", ZEV_ALIGN_CENTER, ZEV_TEXT_EMPHASIZED, ZEV_TEXT_DOUBLE)},
      {"address", text("12 Harbour Road, Testville\n\n", ZEV_ALIGN_CENTER, 0, ZEV_TEXT_NORMAL)},
      {"items",
       text(item_line("Espresso", "2.40") + "\n" + item_line("Croissant", "1.80") + "\n" +
                item_line("Orange juice 0.3 l", "3.20") + "\n" +
                item_line("Receipt paper, 5 rolls", "12.50") + "\n" + std::string(32, '-') + "\n",
            ZEV_ALIGN_LEFT, 0, ZEV_TEXT_NORMAL)},
      {"total", text(item_line("TOTAL", "19.90") + "\n\n", ZEV_ALIGN_LEFT, ZEV_TEXT_EMPHASIZED,
                     ZEV_TEXT_DOUBLE_HEIGHT)},
      {"barcode",
       [&] {
         return api.print_barcode("RCPT-2026-0001", ZEV_CODE128, 60, 2, ZEV_ALIGN_CENTER,
                                  ZEV_HRI_BELOW);
       }},
      {"line feed", [&] { return api.line_feed(1); }},
      {"QR code",
       [&] {
         return api.print_barcode("https://example.com/r/0001", ZEV_QR, 0, 5, ZEV_ALIGN_CENTER,
                                  ZEV_HRI_NONE);
       }},
      {"card prompt", text("\nPlease swipe your card\n", ZEV_ALIGN_CENTER, 0, ZEV_TEXT_NORMAL)},
  };
  for (const Step& step : receipt) {
    const int32_t result = step.call();
    if (result != ZEV_OK) return report.failure(api, result, step.what);
    if (is_interrupted(env)) {
      report.err() << report.prefix() << "interrupted\n";
      return kExitInterrupted;
    }
  }

  CardOptions card_options;
  card_options.wait_seconds = options.wait_seconds;
  if (!options.sim_control.empty() && env.sim_control) {
    card_options.on_armed = [&env, &options] {
      // The printer may take a moment to see the arming command; a swipe before that is
      // refused, so ask again for up to two seconds in all (a printer that takes the line but
      // never answers uses them up at once), and not after Ctrl-C.
      const std::string line =
          std::string("swipe --track1 '") + kDemoTrack1 + "' --track2 '" + kDemoTrack2 + "'";
      const uint64_t give_up = env.now_ms() + 2000;
      std::optional<std::string> answer;
      for (int attempt = 0; attempt < 20; ++attempt) {
        answer = env.sim_control(options.sim_control, line);
        if (answer && answer->rfind("ok", 0) == 0) return;
        if (is_interrupted(env)) return;
        env.sleep_ms(100);
        if (env.now_ms() >= give_up) break;
      }
      *env.err << "zev: demo: the virtual printer at " << options.sim_control
               << (answer ? " refused the swipe: " + *answer : std::string(" did not answer"))
               << "\n";
    };
  }
  CardRead card;
  const int card_status = read_card(api, env, report, card_options, card);
  if (card_status == kExitInterrupted) return card_status;
  const std::string number = card_status == kExitOk ? masked_card_number(card) : "";
  const std::string card_line = number.empty() ? "Card: not read" : "Card: " + number;
  if (!number.empty()) *env.out << "card number: " << number << "\n";
  const std::vector<Step> ending = {
      {"card number", text(card_line + "\n", ZEV_ALIGN_CENTER, 0, ZEV_TEXT_NORMAL)},
      {"thanks", text("Thank you!\n", ZEV_ALIGN_CENTER, ZEV_TEXT_EMPHASIZED, ZEV_TEXT_NORMAL)},
      {"paper feed", [&] { return api.line_feed(4); }},
  };
  for (const Step& step : ending) {
    const int32_t result = step.call();
    if (result != ZEV_OK) return report.failure(api, result, step.what);
  }
  return card_status;
}

}  // namespace zev::cli
