// SPDX-License-Identifier: MIT
// The progress line: silent off a terminal, shown on one only after a while, rewritten in
// place at a bounded rate, taken away for messages, and ended with its last figures.
#include "progress.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zev::cli {
namespace {

struct Clocked {
  std::ostringstream err;
  uint64_t now = 1000;
  Progress make(bool terminal, Progress::Unit unit = Progress::Unit::kLines, uint64_t total = 40) {
    return Progress(
        err, terminal, [this] { return now; }, "zev: print: ", unit, total);
  }
};

TEST(Progress, FiguresSayDoneTotalAndTheRate) {
  using Unit = Progress::Unit;
  struct Case {
    Unit unit;
    uint64_t done, total, elapsed_ms;
    const char* figures;
  } cases[] = {
      {Unit::kLines, 12, 40, 4000, "12/40 lines, 3.0 lines/s"},
      {Unit::kLines, 7, 0, 2000, "7 lines, 3.5 lines/s"},  // a total not known
      {Unit::kLines, 0, 40, 0, "0/40 lines, 0.0 lines/s"},
      {Unit::kRows, 96, 288, 2400, "96/288 rows, 40.0 rows/s"},
      {Unit::kBytes, 512, 1000, 1000, "512 B/1000 B, 512 B/s"},
      {Unit::kBytes, 1536 * 1024, 4 << 20, 2000, "1.5 MiB/4.0 MiB, 768.0 KiB/s"},
      {Unit::kBytes, 3u << 30, 0, 1000, "3.0 GiB, 3.0 GiB/s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Progress::figures(c.unit, c.done, c.total, c.elapsed_ms), c.figures);
  }
}

TEST(Progress, OffATerminalNothingIsShown) {
  Clocked t;
  {
    Progress progress = t.make(false);
    progress.start();
    for (uint64_t i = 1; i <= 40; ++i) {
      t.now += 300;
      progress.update(i);
    }
    progress.messages() << "zev: print: line 3: a message\n";
    progress.finish();
  }
  EXPECT_EQ(t.err.str(), "zev: print: line 3: a message\n") << "the message alone, as it was";
}

TEST(Progress, OnATerminalOneLineIsRewrittenAfterAWhile) {
  Clocked t;
  Progress progress = t.make(true);
  progress.start();
  t.now += Progress::kDelayMs - 1;
  progress.update(1);
  EXPECT_EQ(t.err.str(), "") << "short work shows nothing";
  t.now += 1;
  progress.update(2);
  EXPECT_EQ(t.err.str(), "\rzev: print: 2/40 lines, 4.0 lines/s");
  t.now += Progress::kEveryMs - 1;
  progress.update(3);
  EXPECT_EQ(t.err.str(), "\rzev: print: 2/40 lines, 4.0 lines/s") << "not redrawn so soon";
  t.now += 1;
  progress.update(39);
  t.now += 50;
  progress.update(40);  // too soon to draw; the end draws it
  progress.finish();
  progress.finish();
  progress.messages() << "after\n";
  EXPECT_EQ(t.err.str(),
            "\rzev: print: 2/40 lines, 4.0 lines/s"
            "\rzev: print: 39/40 lines, 55.7 lines/s"
            "\rzev: print: 40/40 lines, 53.3 lines/s\n"
            "after\n")
      << "finished once; a message afterwards takes nothing away";
}

TEST(Progress, AMessageTakesTheLineAwayAndTheLineComesBackBelowIt) {
  Clocked t;
  Progress progress = t.make(true, Progress::Unit::kBytes, 2048);
  progress.start();
  t.now += 1000;
  progress.update(1024);
  progress.messages() << "zev: print: a message\n";
  t.now += 10;
  progress.update(1900);  // at once, as the line was away
  progress.messages() << "zev: print: another\n";
  progress.finish();                                             // the line is away: nothing more
  const std::string blank = "\r" + std::string(38, ' ') + "\r";  // as long as the line
  EXPECT_EQ(t.err.str(), "\rzev: print: 1.0 KiB/2.0 KiB, 1.0 KiB/s" + blank +
                             "zev: print: a message\n"
                             "\rzev: print: 1.9 KiB/2.0 KiB, 1.8 KiB/s" +
                             blank + "zev: print: another\n");
}

}  // namespace
}  // namespace zev::cli
