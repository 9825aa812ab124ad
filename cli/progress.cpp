// SPDX-License-Identifier: MIT
// The progress line: when to show it, its figures, and taking it away for other messages.
#include "progress.h"

#include <cstdio>

namespace zev::cli {
namespace {

// Bytes in the largest unit that keeps them at 1 or more: "512 B", "1.5 KiB", "4.0 MiB".
std::string bytes_text(double bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB"};
  size_t unit = 0;
  while (bytes >= 1024 && unit + 1 < std::size(kUnits)) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%.0f B", bytes);
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
  }
  return text;
}

}  // namespace

Progress::Progress(std::ostream& err, bool active, std::function<uint64_t()> now_ms,
                   std::string label, Unit unit, uint64_t total)
    : err_(err),
      active_(active && now_ms),
      now_ms_(std::move(now_ms)),
      label_(std::move(label)),
      unit_(unit),
      total_(total) {}

void Progress::start() {
  if (!active_) return;
  start_ms_ = now_ms_();
  started_ = true;
}

std::string Progress::figures(Unit unit, uint64_t done, uint64_t total, uint64_t elapsed_ms) {
  const double per_second = elapsed_ms ? done * 1000.0 / static_cast<double>(elapsed_ms) : 0;
  char rate[32];
  std::string text;
  if (unit != Unit::kBytes) {
    const char* counted = unit == Unit::kLines ? "lines" : "rows";
    text = std::to_string(done);
    if (total) text += "/" + std::to_string(total);
    std::snprintf(rate, sizeof rate, "%.1f", per_second);
    text += std::string(" ") + counted + ", " + rate + " " + counted + "/s";
  } else {
    text = bytes_text(static_cast<double>(done));
    if (total) text += "/" + bytes_text(static_cast<double>(total));
    text += ", " + bytes_text(per_second) + "/s";
  }
  return text;
}

void Progress::update(uint64_t done) {
  done_ = done;
  if (!active_ || !started_) return;
  const uint64_t now = now_ms_();
  if (now - start_ms_ < kDelayMs) return;
  if (shown_width_ != 0 && now - drawn_ms_ < kEveryMs) return;
  draw();
}

void Progress::draw() {
  drawn_ms_ = now_ms_();
  drawn_done_ = done_;
  const std::string line = label_ + figures(unit_, done_, total_, drawn_ms_ - start_ms_);
  // Spaces cover the end of a longer line drawn before.
  std::string padded = line;
  if (padded.size() < shown_width_) padded.append(shown_width_ - padded.size(), ' ');
  err_ << '\r' << padded;
  err_.flush();
  shown_width_ = line.size();
}

void Progress::take_away() {
  if (shown_width_ == 0) return;
  err_ << '\r' << std::string(shown_width_, ' ') << '\r';
  shown_width_ = 0;
}

void Progress::finish() {
  if (!active_) return;
  // A line on the terminal ends with the last figures; one a message took away stays away.
  if (shown_width_ != 0) {
    if (done_ != drawn_done_ || now_ms_() != drawn_ms_) draw();
    err_ << '\n';
    err_.flush();
  }
  active_ = false;
  shown_width_ = 0;
}

int Progress::Messages::overflow(int c) {
  if (c == traits_type::eof()) return traits_type::not_eof(c);
  progress_.take_away();
  progress_.err_.put(static_cast<char>(c));
  return c;
}

std::streamsize Progress::Messages::xsputn(const char* text, std::streamsize count) {
  progress_.take_away();
  progress_.err_.write(text, count);
  return count;
}

int Progress::Messages::sync() {
  progress_.err_.flush();
  return 0;
}

}  // namespace zev::cli
