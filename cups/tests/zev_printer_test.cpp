// SPDX-License-Identifier: MIT
// The backend's printer on a libzev handle against the virtual printer: a job's raster reaches
// the paper row for row, conditions and failures come back with the library's words, and a
// job cut short by a lost link inside a raster command does not keep the next open from
// working.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <zev.h>

#include <mutex>
#include <string>
#include <vector>

#include "printer.h"
#include "raster_encoder.h"
#include "sim/virtual_printer.h"

namespace zev::cups {
namespace {

using Bytes = std::vector<uint8_t>;
using Rows = std::vector<Bytes>;

// The raster rows on the paper, one after the other; called on the virtual printer's thread.
class RasterPaper final : public sim::PaperSink {
 public:
  Rows rows() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return rows_;
  }
  void raster(const std::vector<uint8_t>& dots, int bytes_per_row, int rows, sim::Align, int,
              int) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int y = 0; y < rows; ++y) {
      const auto row = dots.begin() + static_cast<std::ptrdiff_t>(y) * bytes_per_row;
      rows_.emplace_back(row, row + bytes_per_row);
    }
  }
  void text(std::u32string_view, const sim::TextStyle&) override {}
  void line_feed(sim::Align) override {}
  void feed_dots(int, sim::Align) override {}
  void form_feed(sim::Align) override {}
  void barcode(const sim::LinearBarcode&, sim::Align) override {}
  void symbol(const sim::Symbol2D&, sim::Align) override {}
  void reset() override {}

 private:
  mutable std::mutex mutex_;
  Rows rows_;
};

// A 576-dot page of `height` rows, no row of it white (white runs would become feeds).
Rows page_rows(uint32_t height) {
  Rows rows;
  for (uint32_t y = 0; y < height; ++y) {
    Bytes row(72);
    for (size_t x = 0; x < row.size(); ++x) row[x] = static_cast<uint8_t>(y * 31 + x * 7 + 1) | 1;
    rows.push_back(row);
  }
  return rows;
}

// The filter's commands for a job of that one page, at a chosen density.
Bytes job_bytes(const Rows& rows) {
  Bytes out;
  RasterEncoder encoder([&out](const uint8_t* d, size_t n) { out.insert(out.end(), d, d + n); });
  encoder.begin_job(2);
  encoder.begin_page(576, false);
  for (const Bytes& row : rows) encoder.add_row(row.data());
  encoder.end_page();
  encoder.feed(80);
  return out;
}

// Where each raster command (GS v 0) of the job begins and its length, head included.
std::vector<std::pair<size_t, size_t>> raster_commands(const Bytes& job) {
  std::vector<std::pair<size_t, size_t>> found;
  for (size_t i = 0; i + 8 <= job.size(); ++i) {
    if (job[i] == 0x1D && job[i + 1] == 0x76 && job[i + 2] == 0x30) {
      const size_t row_bytes = job[i + 4] | size_t{job[i + 5]} << 8;
      const size_t length = 8 + row_bytes * (job[i + 6] | size_t{job[i + 7]} << 8);
      found.emplace_back(i, length);
      i += length - 1;
    }
  }
  return found;
}

class BackendPrinter : public ::testing::Test {
 protected:
  static constexpr const char* kPortName = "ZEVCUPSLINK";
  static constexpr const char* kPort = "ZEVCUPSLINK:";

  BackendPrinter() : printer_(options()) { printer_.export_env(kPortName); }
  ~BackendPrinter() override { unsetenv("ZEV_PORT_ZEVCUPSLINK"); }

  sim::VirtualPrinter::Options options() {
    sim::VirtualPrinter::Options o;
    o.paper = &paper_;
    return o;
  }

  // Bytes that reached the printer before its link was lost: written to its line by another
  // opener, which then goes away.
  void lost_link_after(const Bytes& sent) {
    const int fd = ::open(printer_.device_path().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    ::close(fd);
    ASSERT_TRUE(printer_.wait_until([&] { return printer_.received_size() >= sent.size(); },
                                    std::chrono::milliseconds(5000)));
  }

  RasterPaper paper_;
  sim::VirtualPrinter printer_;
};

TEST_F(BackendPrinter, AJobReachesThePaperAndConditionsComeBack) {
  const Rows rows = page_rows(500);
  ZevPrinter printer;
  ASSERT_EQ(printer.open(kPort, 1000), ZEV_OK) << printer.error_message();
  int32_t state = -1;
  int32_t battery = -1;
  ASSERT_EQ(printer.status(state, battery), ZEV_OK);
  EXPECT_EQ(state, ZEV_STATE_READY);
  EXPECT_GE(battery, 0);
  EXPECT_LE(battery, 9);
  const Bytes job = job_bytes(rows);
  ASSERT_EQ(printer.print(job.data(), job.size()), ZEV_OK) << printer.error_message();
  ASSERT_EQ(printer.status(state, battery), ZEV_OK);
  EXPECT_EQ(paper_.rows(), rows) << "every row on the paper, in order, once";

  printer_.set_cover_open(true);
  ASSERT_EQ(printer.status(state, battery), ZEV_OK);
  EXPECT_EQ(state, ZEV_STATE_COVER_OPEN);
  printer_.set_silent(true);
  EXPECT_EQ(printer.status(state, battery), ZEV_ERR_REPLY);
  EXPECT_NE(printer.error_message().find(kPort), std::string::npos) << printer.error_message();
  printer.close();
}

TEST_F(BackendPrinter, APortThatDoesNotOpenSaysWhyInTheLibrarysWords) {
  setenv("ZEV_PORT_ZEVCUPSGONE", "/nonexistent/zev-cups-port", 1);
  ZevPrinter printer;
  EXPECT_EQ(printer.open("ZEVCUPSGONE:", 1000), ZEV_ERR_NO_PRINTER);
  const std::string message = printer.error_message();
  EXPECT_NE(message.find("/nonexistent/zev-cups-port"), std::string::npos) << message;
  EXPECT_NE(message.find("try:"), std::string::npos) << message;
  unsetenv("ZEV_PORT_ZEVCUPSGONE");
}

// The link goes at the worst places of a job: the printer then waits inside a command for
// bytes that never come, and takes what comes next (the next open's handshake) as the rest of
// it. The next open must still work, and the job sent again must print whole.
TEST_F(BackendPrinter, AJobCutShortByALostLinkLetsTheNextOpenWork) {
  const Rows rows = page_rows(300);
  const Bytes job = job_bytes(rows);
  const auto commands = raster_commands(job);
  ASSERT_FALSE(commands.empty());
  size_t largest = 0;
  for (size_t i = 1; i < commands.size(); ++i) {
    if (commands[i].second > commands[largest].second) largest = i;
  }
  const auto [at, length] = commands[largest];
  struct Cut {
    size_t sent;
    const char* why;
  };
  const Cut cuts[] = {
      {at + 8, "after the head of the largest raster command: all its rows still to come"},
      {at + 8 + (length - 8) / 2, "in the middle of a raster command's rows"},
      {at + 7, "inside a raster command's head, before the high byte of its row count"},
      {at + 5, "inside a raster command's head, before its row count"},
      {5, "inside the density command"},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.why);
    lost_link_after(Bytes(job.begin(), job.begin() + static_cast<std::ptrdiff_t>(cut.sent)));
    const size_t rows_before = paper_.rows().size();

    ZevPrinter printer;
    ASSERT_EQ(printer.open(kPort, 1000), ZEV_OK) << printer.error_message();
    int32_t state = -1;
    int32_t battery = -1;
    ASSERT_EQ(printer.status(state, battery), ZEV_OK) << printer.error_message();
    ASSERT_EQ(printer.print(job.data(), job.size()), ZEV_OK) << printer.error_message();
    ASSERT_EQ(printer.status(state, battery), ZEV_OK) << printer.error_message();
    const Rows paper = paper_.rows();
    ASSERT_GE(paper.size(), rows_before + rows.size());
    EXPECT_EQ(Rows(paper.end() - static_cast<std::ptrdiff_t>(rows.size()), paper.end()), rows)
        << "the job sent again is on the paper whole";
    printer.close();
  }
}

}  // namespace
}  // namespace zev::cups
