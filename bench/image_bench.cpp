// SPDX-License-Identifier: MIT
// Benchmark of image printing: an 8000 x 6000 photograph (48 megapixels) as a 24-bit BMP and
// as a JPEG, printed at 384 dots by the image operation onto a sink that drops the bytes
// (and the BMP by PrintBitmap too), each as a process of its own, with its time and peak
// memory beside `cat` reading the same file. The target: under 64 MiB of peak memory.
// Usage: image_bench [rounds]       (default 3; the files go to /tmp and are removed)
//        image_bench --print FILE   the image operation once, as a child
//        image_bench --bitmap FILE  PrintBitmap once, as a child
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "bench_support.h"
#include "link/link.h"
#include "print/image.h"
#include "print/printing.h"

namespace {

using zev::bench::median;
using zev::bench::ProcessRun;
using zev::bench::run_process;

constexpr int32_t kWidth = 8000, kHeight = 6000;
constexpr long kTargetKib = 64 << 10;

class DiscardSink final : public zev::ByteSink {
 public:
  uint32_t write(const uint8_t*, uint32_t count, bool) override {
    bytes += count;
    return count;
  }
  uint64_t bytes = 0;
};

int print_image_once(const char* path) {
  DiscardSink sink;
  std::string message;
  const int32_t result = zev::print_image(sink, path, 384, 0, 0, &message);
  if (result != ZEV_OK) std::fprintf(stderr, "%s\n", message.c_str());
  return result == ZEV_OK && sink.bytes > 0 ? 0 : 1;
}

int print_bitmap_once(const char* path) {
  auto port = std::make_shared<zev::bench::DiscardPort>();
  zev::Link link(port, 1000);
  zev::Printing printing(link);
  const std::u16string wide = zev::bench::to_utf16(path);
  return printing.print_bitmap(wide.c_str(), -1, 0, 50) == ZEV_OK && port->bytes > 0 ? 0 : 1;
}

// The photograph of a 24-bit bottom-up BMP as a baseline JPEG of quality 90.
std::vector<uint8_t> jpeg_of(const std::vector<uint8_t>& bmp, int32_t width, int32_t height) {
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  const size_t offset = bmp.size() - stride * static_cast<size_t>(height);
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  for (int32_t y = 0; y < height; ++y) {
    JSAMPROW row[1] = {
        const_cast<JSAMPLE*>(bmp.data() + offset + stride * static_cast<size_t>(height - 1 - y))};
    jpeg_write_scanlines(&cinfo, row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

struct Case {
  const char* name;
  const char* how;  // --print or --bitmap
  std::string path;
};

bool bench(const Case& c, int rounds) {
  std::vector<double> cat_ms, zev_ms, zev_cpu;
  long cat_peak = 0, zev_peak = 0;
  bool ok = true;
  for (int i = 0; i < rounds && ok; ++i) {
    const ProcessRun cat = run_process({"/bin/cat", c.path});
    const ProcessRun zev = run_process({zev::bench::self_path(), c.how, c.path});
    ok = cat.ok && zev.ok;
    cat_ms.push_back(cat.wall_ms), cat_peak = std::max(cat_peak, cat.peak_kib);
    zev_ms.push_back(zev.wall_ms), zev_cpu.push_back(zev.cpu_ms);
    zev_peak = std::max(zev_peak, zev.peak_kib);
  }
  if (!ok) {
    std::fprintf(stderr, "%s: a run failed\n", c.name);
    return false;
  }
  std::printf("\n%s\n", c.name);
  std::printf("  printed at 384 dots %8.1f ms (CPU %.1f ms), peak %ld KiB\n", median(zev_ms),
              median(zev_cpu), zev_peak);
  std::printf("  cat                 %8.1f ms, peak %ld KiB\n", median(cat_ms), cat_peak);
  std::printf("  target: under 64 MiB of peak memory: %s\n",
              zev::bench::verdict(zev_peak < kTargetKib));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--print") == 0) return print_image_once(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "--bitmap") == 0) return print_bitmap_once(argv[2]);
  const int rounds = zev::bench::count_argument(argc, argv, 3);
  zev::bench::report_start("image printing of a %d x %d photograph: medians of %d rounds", kWidth,
                           kHeight, rounds);
  const std::string stem = "/tmp/zev_image_bench_" + std::to_string(getpid());
  std::vector<uint8_t> bmp = zev::bench::photo_bmp(kWidth, kHeight, 24);
  const std::vector<uint8_t> jpeg = jpeg_of(bmp, kWidth, kHeight);
  const std::string bmp_path = stem + ".bmp", jpeg_path = stem + ".jpg";
  bool ok = zev::bench::write_file(bmp_path, bmp) && zev::bench::write_file(jpeg_path, jpeg);
  std::printf("files: BMP %.1f MiB, JPEG %.1f MiB\n", bmp.size() / 1048576.0,
              jpeg.size() / 1048576.0);
  bmp = {};
  const Case cases[] = {
      {"JPEG, the image operation", "--print", jpeg_path},
      {"BMP, the image operation", "--print", bmp_path},
      {"BMP, PrintBitmap", "--bitmap", bmp_path},
  };
  for (const Case& c : cases) ok = ok && bench(c, rounds);
  if (!getenv("ZEV_BENCH_KEEP")) {
    std::remove(bmp_path.c_str());
    std::remove(jpeg_path.c_str());
  }
  zev::bench::report_end();
  return ok ? 0 : 1;
}
