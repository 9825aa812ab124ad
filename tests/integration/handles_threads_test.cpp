// SPDX-License-Identifier: MIT
// One handle called from four threads at once against the virtual printer: the calls take
// turns, so every job reaches the printer whole, no command of one inside another's, and
// every status check gets its own replies. Also run under ThreadSanitizer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "sim/virtual_printer.h"
#include "zev.h"

namespace {

constexpr int kThreads = 4;
constexpr int kJobs = 12;

// What one text job leaves in the printer's log: its modes, the identification block, the
// text itself and its line feed.
const std::vector<std::string> kTextJob = {"NUL x 2",
                                           "ESC ! 0x00 font A",
                                           "GS B 0 reverse off",
                                           "ESC t 0 PC437",
                                           "ESC R 0 USA",
                                           "ESC a 0 left",
                                           "GS ! 0x00 width 1, height 1",
                                           "driver id block (",
                                           "text \"",
                                           "LF"};
// What one barcode leaves.
const std::vector<std::string> kBarcodeJob = {"ESC a 0 left",        "NUL x 2",
                                              "ESC a 0 left",        "GS H 2 HRI below",
                                              "GS f 1 HRI font B",   "GS h 60 bar height",
                                              "GS w 2 module width", "GS k CODE128 n="};
// What one status check leaves: three queries, each followed by its own reply.
const std::vector<std::string> kStatusJob = {"DLE EOT 2 off-line status query",
                                             "  reply 12",
                                             "DLE EOT 4 paper sensor status query",
                                             "  reply 12",
                                             "GS I b 00 battery query",
                                             "  reply 37 62 35 00"};

bool starts(const std::string& line, const std::string& prefix) {
  return line.compare(0, prefix.size(), prefix) == 0;
}

// Takes the job that starts at lines[at] off the log: the lines it must be made of, in order,
// and its label (from the text or the barcode data). False when the lines at that place are
// not one whole job.
bool take_job(const std::vector<std::string>& lines, size_t& at, std::string& kind,
              std::string& label) {
  for (const auto* job : {&kTextJob, &kBarcodeJob, &kStatusJob}) {
    if (at + job->size() > lines.size()) continue;
    bool whole = true;
    for (size_t i = 0; i < job->size() && whole; ++i) whole = starts(lines[at + i], (*job)[i]);
    if (!whole) continue;
    kind = job == &kTextJob ? "text" : job == &kBarcodeJob ? "barcode" : "status";
    label.clear();
    if (job == &kTextJob) {
      const std::string& line = lines[at + 8];
      label = line.substr(6, line.find('"', 6) - 6);
    } else if (job == &kBarcodeJob) {
      const std::string& line = lines[at + 7];
      label = line.substr(line.find("\"{A") + 3);
      label.pop_back();  // the closing quote
    }
    at += job->size();
    return true;
  }
  return false;
}

TEST(HandleFromFourThreads, EveryJobReachesThePrinterWhole) {
  zev::sim::VirtualPrinter printer;
  printer.export_env("HDLT");
  zev_printer* p = nullptr;
  ASSERT_EQ(zev_open("HDLT:", 1000, &p), ZEV_OK) << zev_error_message(nullptr);
  printer.clear_record();

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int job = 0; job < kJobs; ++job) {
        const std::string label = "T" + std::to_string(t) + "-" + std::to_string(job);
        int32_t state = -1, battery = -1;
        if (zev_print_text(p, (label + "\n").c_str(), ZEV_ALIGN_LEFT, 0, ZEV_TEXT_NORMAL) !=
                ZEV_OK ||
            zev_print_barcode(p, label.c_str(), ZEV_CODE128, 60, 2, ZEV_ALIGN_LEFT,
                              ZEV_HRI_BELOW) != ZEV_OK) {
          ++failures;
        }
        // A status check now and then; its replies are its own, not a job's bytes.
        if (job % 4 == t % 4) {
          if (zev_status(p, &state, &battery) != ZEV_OK || state != ZEV_STATE_READY ||
              battery != 5) {
            ++failures;
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0) << zev_error_message(p);
  ASSERT_EQ(zev_close(p), ZEV_OK);

  const std::vector<std::string> lines = printer.log_lines();
  std::map<std::string, int> texts, barcodes;
  int statuses = 0;
  size_t at = 0;
  while (at < lines.size()) {
    std::string kind, label;
    ASSERT_TRUE(take_job(lines, at, kind, label))
        << "not a whole job at log line " << at << ": " << lines[at];
    if (kind == "text") ++texts[label];
    if (kind == "barcode") ++barcodes[label];
    if (kind == "status") ++statuses;
  }
  for (int t = 0; t < kThreads; ++t) {
    for (int job = 0; job < kJobs; ++job) {
      const std::string label = "T" + std::to_string(t) + "-" + std::to_string(job);
      EXPECT_EQ(texts[label], 1) << label;
      EXPECT_EQ(barcodes[label], 1) << label;
    }
  }
  EXPECT_EQ(texts.size(), static_cast<size_t>(kThreads * kJobs));
  EXPECT_EQ(barcodes.size(), static_cast<size_t>(kThreads * kJobs));
  EXPECT_EQ(statuses, kThreads * kJobs / 4);
  unsetenv("ZEV_PORT_HDLT");
}

}  // namespace
