// SPDX-License-Identifier: MIT
// The progress of long work on standard error: one line, rewritten in place, with done/total
// and the rate, on a terminal only, so that pipes and scripts see nothing of it.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <streambuf>
#include <string>

namespace zev::cli {

class Progress {
 public:
  enum class Unit { kLines, kRows, kBytes };

  // What is done of how much (total 0: not known), counted in unit, shown after `label`
  // ("zev: print: "). Shown only when active (standard error is a terminal), only once the
  // work has taken kDelayMs from start(), and then at most every kEveryMs.
  Progress(std::ostream& err, bool active, std::function<uint64_t()> now_ms, std::string label,
           Unit unit, uint64_t total);
  ~Progress() { finish(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  static constexpr uint64_t kDelayMs = 500;
  static constexpr uint64_t kEveryMs = 200;

  // The work begins now.
  void start();
  // The work has got as far as done (of total, where the work tells it only as it goes).
  void update(uint64_t done);
  void update(uint64_t done, uint64_t total) {
    total_ = total;
    update(done);
  }
  // Ends the line shown with its last figures and a line feed.
  void finish();
  // A stream for other messages while the work runs: writing to it first takes the line away,
  // so that a message starts at the left; the next update shows the line again below it.
  std::ostream& messages() { return messages_; }

  // "12/40 lines, 3.5 lines/s", "96/288 rows, 40.0 rows/s", "1.5 MiB/4.0 MiB, 210.0 KiB/s":
  // the figures of the line.
  static std::string figures(Unit unit, uint64_t done, uint64_t total, uint64_t elapsed_ms);

 private:
  // Forwards to the error stream, taking the progress line away first.
  class Messages final : public std::streambuf {
   public:
    explicit Messages(Progress& progress) : progress_(progress) {}

   protected:
    int overflow(int c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

   private:
    Progress& progress_;
  };

  void draw();
  void take_away();

  std::ostream& err_;
  bool active_;
  std::function<uint64_t()> now_ms_;
  std::string label_;
  Unit unit_;
  uint64_t total_;
  uint64_t start_ms_ = 0;
  bool started_ = false;
  uint64_t done_ = 0;
  uint64_t drawn_ms_ = 0;  // when the line was drawn last, and with what done
  uint64_t drawn_done_ = 0;
  size_t shown_width_ = 0;  // the length of the line on the terminal; 0 when none is
  Messages buffer_{*this};
  std::ostream messages_{&buffer_};
};

}  // namespace zev::cli
