// SPDX-License-Identifier: MIT
// The virtual printer drawing on the paper renderer: bytes on the line reach the roll, the PNG
// is written on form feed and on demand, and a paper-end status stops drawing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "sim/tests/host_link.h"
#include "sim/virtual_printer.h"

#if defined(ZEV_HAVE_PAPER)
#include "png_paper.h"

namespace zev::sim {
namespace {

using host::HostLink;
using std::chrono::milliseconds;

constexpr milliseconds kSoon{2000};

// A raster image one byte wide and two rows tall: dots 0 and 7 of row 0, all of row 1.
const Bytes kRaster = {0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x02, 0x00, 0x81, 0xFF};

bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

TEST(PaperWiring, RasterLandsDotForDotAndPngFollowsFormFeed) {
  PngPaper paper;
  VirtualPrinter::Options o;
  o.paper = &paper;
  o.png = ::testing::TempDir() + "/zev_sim_wiring_" + std::to_string(getpid()) + ".png";
  o.write_png = [&paper](const std::string& path) { return paper.write_png(path); };
  unlink(o.png.c_str());
  VirtualPrinter printer(o);
  HostLink host(printer.device_path());
  ASSERT_TRUE(host.send(kRaster));
  ASSERT_TRUE(host.send({0x0C}));
  EXPECT_TRUE(printer.wait_until([&] { return file_exists(o.png); }, kSoon))
      << "the form feed writes the PNG";
  const std::string on_demand = o.png + ".demand.png";
  EXPECT_TRUE(printer.write_png(on_demand));
  EXPECT_TRUE(file_exists(on_demand));
  printer.stop();  // the paper is read only once the printer's thread has ended
  ASSERT_GE(paper.height(), 2);
  const bool row0[8] = {true, false, false, false, false, false, false, true};
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(paper.dot(x, 0), row0[x]) << x;
    EXPECT_TRUE(paper.dot(x, 1)) << x;
  }
  EXPECT_FALSE(paper.dot(8, 0));
  unlink(o.png.c_str());
  unlink(on_demand.c_str());
}

TEST(PaperWiring, EachCutWritesItsPageUnderThePattern) {
  PngPaper paper;
  VirtualPrinter::Options o;
  o.paper = &paper;
  const std::string base = ::testing::TempDir() + "/zev_sim_pages_" + std::to_string(getpid());
  o.png = base + "-%d.png";
  o.write_png = [&paper](const std::string& path) { return paper.write_png(path); };
  VirtualPrinter printer(o);
  HostLink host(printer.device_path());
  ASSERT_TRUE(host.send({'o',  'n',  'e',  0x0A, 0x1D, 0x56, 0x00, 't', 'w', 'o',
                         0x0A, 0x1D, 0x56, 0x01, 't',  'h',  'r',  'e', 'e', 0x0A}));
  EXPECT_TRUE(printer.wait_until([&] { return file_exists(base + "-2.png"); }, kSoon));
  EXPECT_FALSE(file_exists(base + "-3.png")) << "the page in progress is written at stop";
  printer.stop();
  EXPECT_TRUE(file_exists(base + "-1.png"));
  EXPECT_TRUE(file_exists(base + "-3.png"));
  EXPECT_EQ(paper.pages_cut(), 2);
  for (const char* n : {"-1.png", "-2.png", "-3.png"}) unlink((base + n).c_str());
}

TEST(PaperWiring, PaperEndStopsDrawing) {
  PngPaper paper;
  bool told = false;
  VirtualPrinter::Options o;
  o.paper = &paper;
  o.on_paper_end = [&](bool out) {
    told = out;
    paper.set_paper_end(out);
  };
  VirtualPrinter printer(o);
  HostLink host(printer.device_path());
  printer.set_paper_end(true);
  ASSERT_TRUE(host.send(kRaster));
  ASSERT_TRUE(printer.wait_until([&] { return printer.received_size() == kRaster.size(); }, kSoon));
  printer.stop();
  EXPECT_TRUE(told);
  EXPECT_EQ(paper.height(), 0) << "nothing drawn with the paper out";
}

}  // namespace
}  // namespace zev::sim
#endif
