// SPDX-License-Identifier: MIT
// rastertozev: the CUPS filter from CUPS raster to the printer's commands. Each page is read
// a row at a time, dithered by libzev's ditherer (zev_print_image's dithering) when CUPS sent
// gray, and written as raster bands; after each page it asks the zev backend (over the side
// channel) to send what it has and check the printer before the next page.
#include <cups/cups.h>
#include <cups/raster.h>
#include <cups/sidechannel.h>
#include <fcntl.h>
#include <unistd.h>
#include <zev.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "page_format.h"
#include "raster_encoder.h"
#include "terminate.h"

namespace {

void write_out(const uint8_t* data, size_t size) {
  if (size > 0 && std::fwrite(data, 1, size, stdout) != size) zev::cups::g_cancelled = 1;
}

// The zev backend checks the printer between pages when asked to drain: it answers once the
// page has gone to the printer and the printer is ready for the next, however long that takes
// (a cover open). Other backends are not asked.
bool backend_checks_pages() {
  const char* uri = std::getenv("DEVICE_URI");
  return uri && std::strncmp(uri, "zev:", 4) == 0;
}

// Returns false when the backend reports that the page did not reach the printer.
bool page_done(bool ask_backend) {
  std::fflush(stdout);
  if (!ask_backend) return true;
  char data[64];
  int length = sizeof data;
  const cups_sc_status_t status =
      cupsSideChannelDoRequest(CUPS_SC_CMD_DRAIN_OUTPUT, data, &length, -1.0);
  return status == CUPS_SC_STATUS_OK;
}

}  // namespace

int main(int argc, char* argv[]) {
  zev::cups::catch_termination();

  if (argc < 6 || argc > 7) {
    std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
    return 1;
  }
  int fd = 0;
  if (argc == 7) {
    fd = open(argv[6], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::fprintf(stderr, "ERROR: Unable to open the raster file %s: %s\n", argv[6],
                   std::strerror(errno));
      return 1;
    }
  }
  cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
  if (!raster) {
    std::fputs("ERROR: The input is not CUPS raster.\n", stderr);
    return 1;
  }

  const bool ask_backend = backend_checks_pages();
  zev::cups::RasterEncoder encoder(write_out);
  cups_page_header2_t header;
  int pages = 0;
  int result = 0;
  uint32_t job_feed = 0;
  std::vector<uint8_t> line;
  std::vector<uint8_t> gray;
  std::vector<uint8_t> dots;
  while (!zev::cups::g_cancelled && cupsRasterReadHeader2(raster, &header)) {
    const zev::cups::PageFormatResult checked = zev::cups::page_format(header);
    if (!checked.format) {
      std::fprintf(stderr, "ERROR: Page %d cannot be printed: %s.\n", pages + 1,
                   checked.error.c_str());
      result = 1;
      break;
    }
    const zev::cups::PageFormat& f = *checked.format;
    if (pages == 0) encoder.begin_job(f.density);
    ++pages;
    std::fprintf(stderr, "INFO: Printing page %d.\n", pages);
    line.resize(f.bytes_per_line);
    gray.resize(f.width);
    dots.resize((f.width + 7) / 8);
    // A 1-bit page came halftoned: its dots are taken as they are, by the plain threshold.
    zev_ditherer* made = nullptr;
    if (zev_ditherer_create(static_cast<int32_t>(f.width),
                            f.dither ? f.method : ZEV_DITHER_THRESHOLD, &made) != ZEV_OK) {
      std::fprintf(stderr, "ERROR: Page %d cannot be dithered: %s.\n", pages,
                   zev_error_message(nullptr));
      result = 1;
      break;
    }
    const std::unique_ptr<zev_ditherer, decltype(&zev_ditherer_free)> ditherer(made,
                                                                               zev_ditherer_free);
    encoder.begin_page(f.width, f.centred);
    for (uint32_t y = 0; y < f.height && !zev::cups::g_cancelled; ++y) {
      if (cupsRasterReadPixels(raster, line.data(), f.bytes_per_line) == 0) {
        std::fprintf(stderr, "ERROR: Page %d ended after %u of its %u rows.\n", pages, y, f.height);
        result = 1;
        break;
      }
      zev::cups::gray_row(f, line.data(), gray.data());
      zev_ditherer_row(ditherer.get(), gray.data(), dots.data());
      encoder.add_row(dots.data());
    }
    encoder.end_page();
    if (f.feed_each_page) {
      encoder.feed(f.feed_dots);
    } else {
      job_feed = f.feed_dots;
    }
    if (result != 0) break;
    if (!page_done(ask_backend)) {
      // The backend has said why in its own words, which stay the printer's message in CUPS:
      // an ERROR: or INFO: line from here would replace them.
      std::fprintf(stderr, "DEBUG: The backend reports that page %d did not reach the printer.\n",
                   pages);
      result = 1;
      break;
    }
    // The zev backend counts the pages the printer took; for another one the filter does.
    if (!ask_backend) std::fprintf(stderr, "PAGE: %d 1\n", pages);
  }
  if (pages > 0 && result == 0) encoder.feed(job_feed);
  std::fflush(stdout);
  cupsRasterClose(raster);
  if (fd != 0) close(fd);
  if (pages == 0 && result == 0 && !zev::cups::g_cancelled) {
    std::fputs("ERROR: The job has no pages.\n", stderr);
    return 1;
  }
  return result;
}
