// SPDX-License-Identifier: MIT
// The filter program on pages of CUPS raster: gray rows come out as the dots of the library's
// ditherer, with the method the page asks for, and a page CUPS halftoned keeps its dots.
#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zev.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zev::cups {
namespace {
namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;
using Rows = std::vector<Bytes>;

struct Page {
  unsigned bits;           // 8: gray, white 255; 1: black dots set
  unsigned dither_choice;  // cupsInteger[2], the PPD's ZevDither
  Rows rows;               // bytes as the raster holds them
};

// Runs the filter on a raster file of the pages and returns what it wrote.
Bytes filter(const fs::path& dir, const std::vector<Page>& pages) {
  const fs::path raster = dir / "job.ras";
  const int fd = ::open(raster.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0);
  cups_raster_t* out = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
  for (const Page& page : pages) {
    cups_page_header2_t h = {};
    h.cupsColorSpace = page.bits == 8 ? CUPS_CSPACE_W : CUPS_CSPACE_K;
    h.cupsBitsPerColor = h.cupsBitsPerPixel = page.bits;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsBytesPerLine = static_cast<unsigned>(page.rows[0].size());
    h.cupsWidth = page.bits == 8 ? h.cupsBytesPerLine : h.cupsBytesPerLine * 8;
    h.cupsHeight = static_cast<unsigned>(page.rows.size());
    h.cupsInteger[0] = 576;
    h.cupsInteger[2] = page.dither_choice;
    h.HWResolution[0] = h.HWResolution[1] = 203;
    EXPECT_TRUE(cupsRasterWriteHeader2(out, &h));
    for (Bytes row : page.rows) {
      EXPECT_EQ(cupsRasterWritePixels(out, row.data(), static_cast<unsigned>(row.size())),
                row.size());
    }
  }
  cupsRasterClose(out);
  ::close(fd);

  const fs::path output = dir / "job.out";
  const pid_t child = fork();
  if (child == 0) {
    const int to = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (to < 0 || dup2(to, 1) < 0) _exit(126);
    unsetenv("DEVICE_URI");  // no zev backend to ask about pages
    execl(ZEV_RASTERTOZEV, "rastertozev", "1", "user", "title", "1", "", raster.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  std::ifstream in(output, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The rows of the raster commands (GS v 0) in the filter's output, in order.
Rows printed_rows(const Bytes& out) {
  Rows rows;
  for (size_t i = 0; i + 8 <= out.size(); ++i) {
    if (out[i] != 0x1D || out[i + 1] != 0x76 || out[i + 2] != 0x30) continue;
    const size_t row_bytes = out[i + 4] | size_t{out[i + 5]} << 8;
    const size_t count = out[i + 6] | size_t{out[i + 7]} << 8;
    for (size_t y = 0; y < count; ++y) {
      const auto at = out.begin() + static_cast<std::ptrdiff_t>(i + 8 + y * row_bytes);
      rows.emplace_back(at, at + static_cast<std::ptrdiff_t>(row_bytes));
    }
    i += 7 + count * row_bytes;
  }
  return rows;
}

// The library's ditherer on the rows, as zev_print_image would dither them.
Rows library_dots(const Rows& gray, int32_t dither) {
  zev_ditherer* ditherer = nullptr;
  EXPECT_EQ(zev_ditherer_create(static_cast<int32_t>(gray[0].size()), dither, &ditherer), ZEV_OK);
  Rows rows;
  for (const Bytes& row : gray) {
    Bytes dots((row.size() + 7) / 8);
    EXPECT_EQ(zev_ditherer_row(ditherer, row.data(), dots.data()), ZEV_OK);
    rows.push_back(dots);
  }
  zev_ditherer_free(ditherer);
  return rows;
}

class Filter : public ::testing::Test {
 protected:
  Filter() {
    char pattern[] = "/tmp/zev-rastertozev.XXXXXX";
    EXPECT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  ~Filter() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Greys from dark to light across each row and down the page; none of them white, so that no
// row is dropped as white.
Rows gradient(size_t width, size_t height) {
  Rows rows;
  for (size_t y = 0; y < height; ++y) {
    Bytes row(width);
    for (size_t x = 0; x < width; ++x) row[x] = static_cast<uint8_t>(20 + (x * 150 / width) + y);
    rows.push_back(row);
  }
  return rows;
}

TEST_F(Filter, GrayPagesGetTheLibrarysDotsForTheMethodTheyAskFor) {
  struct Case {
    unsigned choice;
    int32_t dither;
    const char* why;
  };
  const Case cases[] = {
      {0, ZEV_DITHER_FLOYD_STEINBERG, "FloydSteinberg"},
      {1, ZEV_DITHER_ATKINSON, "Atkinson"},
      {2, ZEV_DITHER_THRESHOLD, "Threshold"},
  };
  const Rows gray = gradient(200, 40);
  for (const Case& c : cases) {
    const Rows printed = printed_rows(filter(dir_, {{8, c.choice, gray}}));
    EXPECT_EQ(printed, library_dots(gray, c.dither)) << c.why;
  }
  EXPECT_NE(library_dots(gray, ZEV_DITHER_FLOYD_STEINBERG), library_dots(gray, ZEV_DITHER_ATKINSON))
      << "the methods differ on these greys, so each case above tells them apart";
}

TEST_F(Filter, EachPageStartsTheDitheringAfreshAndHalftonedPagesKeepTheirDots) {
  const Rows gray = gradient(96, 30);
  Rows halftoned;
  for (size_t y = 0; y < 20; ++y) halftoned.push_back(Bytes(12, static_cast<uint8_t>(0x5A ^ y)));
  const Rows printed = printed_rows(filter(dir_, {{8, 0, gray}, {1, 0, halftoned}, {8, 0, gray}}));
  Rows expected = library_dots(gray, ZEV_DITHER_FLOYD_STEINBERG);
  expected.insert(expected.end(), halftoned.begin(), halftoned.end());
  const Rows again = library_dots(gray, ZEV_DITHER_FLOYD_STEINBERG);
  expected.insert(expected.end(), again.begin(), again.end());
  EXPECT_EQ(printed, expected);
}

}  // namespace
}  // namespace zev::cups
