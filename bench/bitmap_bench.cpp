// SPDX-License-Identifier: MIT
// Benchmark a: the bitmap pipeline (read, decode, scale, threshold, pack, send to a port that
// drops the bytes) for a 4000 x 3000 photograph in 24 bits and in 1 bit and a 288 x 96 logo,
// each beside reading the same file (in this process, and `cat` as a process of its own)
// and beside ImageMagick doing the same area-averaging resize and threshold, with the peak
// memory of each process; the scaler alone on the file in memory, in each of its forms; and
// the growth of the pipeline's time and memory with the size of the photograph.
// Rounds are paired: every round runs each contender once. On Windows (under wine) the
// process that reads the file as cat does is this program with --read, and there is no
// ImageMagick.
// Usage: bitmap_bench [rounds]          (default 11; the files go to the temporary directory)
//        bitmap_bench --print FILE WIDTH [TIMES]  PrintBitmap once (or TIMES), as a child
//        bitmap_bench --read FILE        reads the file as cat does, as a child
//        bitmap_bench --scale FILE [TIMES [FORM]] the scaler from memory (for a profiler)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "link/link.h"
#include "platform/bitmap.h"
#include "platform/scaler_kernels.h"
#include "print/printing.h"

namespace {

using zev::bench::median;
using zev::bench::ProcessRun;
using zev::bench::run_process;

#if defined(_WIN32)
const char* const kConvert = nullptr;
#else
const char* const kConvert = "/usr/bin/convert";
#endif

// The process that reads the file as cat does.
std::vector<std::string> cat_command(const std::string& path) {
#if defined(_WIN32)
  return {zev::bench::self_path(), "--read", path};
#else
  return {"/bin/cat", path};
#endif
}

bool have_convert() {
  if (!kConvert) return false;
  std::ifstream program(kConvert);
  return program.good();
}

// The time to scale an image decoded from the file in memory to width x height, every row:
// the scaler without the file system, in the form chosen now (negative on failure).
double scale_in_memory_ms(zev::platform::Bitmap& image, int32_t width, int32_t height) {
  int32_t rows = 0;
  const double ms = zev::bench::time_ms([&] {
    zev::platform::ScaledImage scaled(image, width, height);
    while (scaled.next_row()) ++rows;
  });
  return rows == height ? ms : -1;
}

// One PrintBitmap onto a port that drops the bytes; the bytes sent, or 0 on failure. The
// printing part stays from one print to the next, as it does while an application keeps its
// printer open (with the thread that shares a large bitmap's scaling).
uint64_t print_once(const std::string& path, int32_t width) {
  static const auto port = std::make_shared<zev::bench::DiscardPort>();
  static zev::Link link(port, 1000);
  static zev::Printing printing(link);
  port->bytes = 0;
  const std::u16string wide = zev::bench::to_utf16(path);
  return printing.print_bitmap(wide.c_str(), width, 0, 50) == ZEV_OK ? port->bytes : 0;
}

struct Case {
  const char* name;
  const char* what;
  std::vector<uint8_t> file;
  int32_t width;  // nWidth
  bool photo;     // the targets apply
  int bits;
};

bool bench(const Case& c, int rounds) {
  const std::string path = zev::bench::temp_path(std::string(c.name) + ".bmp");
  if (!zev::bench::write_file(path, c.file)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  const uint64_t sent = print_once(path, c.width);  // also warms the page cache
  const bool convert = have_convert();
  const std::string width = std::to_string(c.width);
  std::vector<double> read_ms, print_ms, cat_ms, zev_ms, zev_cpu, im_ms, im_cpu;
  // The scaler alone, from memory, to 384 dots wide, in each form this processor runs.
  const std::vector<zev::platform::VectorLevel> levels =
      c.photo ? zev::platform::usable_vector_levels() : std::vector<zev::platform::VectorLevel>{};
  std::vector<std::vector<double>> scale_ms(levels.size());
  long cat_peak = -1, zev_peak = -1, im_peak = -1;
  bool ok = sent > 0;
  for (int i = 0; i < rounds && ok; ++i) {
    read_ms.push_back(zev::bench::time_ms([&] { ok = zev::bench::read_like_cat(path) && ok; }));
    print_ms.push_back(zev::bench::time_ms([&] { ok = print_once(path, c.width) == sent && ok; }));
    for (size_t l = 0; l < levels.size() && ok; ++l) {
      zev::platform::select_vector_level(levels[l]);
      // Making and freeing the image's copy of the file are not timed.
      auto image = zev::platform::Bitmap::decode(c.file);
      scale_ms[l].push_back(image ? scale_in_memory_ms(*image, 384, 288) : -1);
      ok = scale_ms[l].back() >= 0;
    }
    if (!levels.empty()) zev::platform::select_vector_level(levels.back());
    ProcessRun cat = run_process(cat_command(path));
    ProcessRun zev = run_process({zev::bench::self_path(), "--print", path, width});
    ok = ok && cat.ok && zev.ok;
    cat_ms.push_back(cat.wall_ms), cat_peak = std::max(cat_peak, cat.peak_kib);
    zev_ms.push_back(zev.wall_ms), zev_cpu.push_back(zev.cpu_ms);
    zev_peak = std::max(zev_peak, zev.peak_kib);
    if (convert) {
      // The same area-averaging resize (-scale) to the same size, and a threshold at half.
      const std::string size = c.width == -1 ? "384x" : "100%";
      ProcessRun im = run_process({kConvert, path, "-scale", size, "-threshold", "50%", "pbm:-"});
      ok = ok && im.ok;
      im_ms.push_back(im.wall_ms), im_cpu.push_back(im.cpu_ms);
      im_peak = std::max(im_peak, im.peak_kib);
    }
  }
  if (!getenv("ZEV_BENCH_KEEP")) std::remove(path.c_str());
  if (!ok) {
    std::fprintf(stderr, "%s: a run failed\n", c.name);
    return false;
  }

  const double mib = static_cast<double>(c.file.size()) / (1 << 20);
  const double read = median(read_ms), print = median(print_ms);
  const double cat = median(cat_ms), zev = median(zev_ms), im = median(im_ms);
  std::printf("\n%s: %s, %.1f MiB file, %s, %llu bytes sent\n", c.name, c.what, mib,
              c.width == -1 ? "printed at 384 dots" : "printed at its own width",
              static_cast<unsigned long long>(sent));
  std::printf("  in this process   read the file %8.2f ms   PrintBitmap %8.2f ms   %5.2f x read\n",
              read, print, print / read);
  std::printf("  whole processes   cat           %8.2f ms   zev         %8.2f ms   %5.2f x cat\n",
              cat, zev, zev / cat);
  if (zev_peak >= 0) {
    std::printf("                    peak memory: cat %ld KiB, zev %ld KiB; zev CPU %.2f ms\n",
                cat_peak, zev_peak, median(zev_cpu));
  }
  if (convert) {
    std::printf(
        "  ImageMagick       convert       %8.2f ms   (CPU %.2f ms, peak %ld KiB)   "
        "%5.1f x zev\n",
        im, median(im_cpu), im_peak, im / zev);
  } else {
    std::printf("  ImageMagick       %s not found\n", kConvert ? kConvert : "convert");
  }
  if (!levels.empty()) {
    std::printf("  scaler from memory, to 384 x 288:");
    for (size_t l = 0; l < levels.size(); ++l) {
      std::printf("%s %s %.2f ms", l ? "," : "", zev::platform::vector_level_name(levels[l]),
                  median(scale_ms[l]));
    }
    std::printf(" (the library uses %s)\n", zev::platform::vector_level_name(levels.back()));
  }
  if (c.photo) {
    std::printf(
        "  target: within 3 x of reading the file: %s (whole processes %.2f x, in this "
        "process %.2f x)\n",
        zev::bench::verdict(zev / cat <= 3), zev / cat, print / read);
    if (c.bits == 24 && convert) {
      std::printf("  target: at least 15 x faster than ImageMagick: %s (%.1f x)\n",
                  zev::bench::verdict(im / zev >= 15), im / zev);
    }
  }
  return true;
}

// The growth with size: 24-bit photographs of 1, 12, 32 and 48 million dots printed at 384
// dots, in this process and as a process of its own (with its peak memory). Images over
// platform::kMaxBitmapDots (2^25, 33.5 million) are refused; the time that takes is shown.
bool growth(int rounds) {
  const struct {
    int32_t width, height;
  } sizes[] = {{1000, 1000}, {4000, 3000}, {6400, 5000}, {8000, 6000}};
  std::printf("\ngrowth with size: 24-bit photographs printed at 384 dots, medians of %d\n",
              rounds);
  bool ok = true;
  for (const auto& size : sizes) {
    const std::vector<uint8_t> file = zev::bench::photo_bmp(size.width, size.height, 24);
    const std::string path = zev::bench::temp_path("growth.bmp");
    if (!zev::bench::write_file(path, file)) return false;
    const uint64_t sent = print_once(path, -1);  // also warms the page cache
    std::vector<double> in_process, whole;
    long peak = -1;
    for (int i = 0; i < rounds; ++i) {
      in_process.push_back(zev::bench::time_ms([&] { ok = print_once(path, -1) == sent && ok; }));
      const ProcessRun run = run_process({zev::bench::self_path(), "--print", path, "-1"});
      ok = ok && run.wall_ms > 0 && run.ok == (sent > 0);
      whole.push_back(run.wall_ms);
      peak = std::max(peak, run.peak_kib);
    }
    std::remove(path.c_str());
    const double mp = static_cast<double>(size.width) * size.height / 1e6;
    std::printf(
        "  %4.0f million dots (%d x %d, %5.1f MiB): %s in %.2f ms in this process, "
        "%.2f ms as a process",
        mp, size.width, size.height, static_cast<double>(file.size()) / (1 << 20),
        sent > 0 ? "printed" : "refused", median(in_process), median(whole));
    if (peak >= 0) std::printf(", peak memory %ld KiB", peak);
    std::printf("\n");
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--read") == 0) {
    return zev::bench::read_like_cat(argv[2]) ? 0 : 1;
  }
  if (argc >= 3 && std::strcmp(argv[1], "--scale") == 0) {
    // The scaler from memory, TIMES over (for a profiler).
    std::ifstream in(argv[2], std::ios::binary);
    auto image = zev::platform::Bitmap::decode(
        std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    if (!image) return 1;
    // A fourth argument names the form (0 portable, 1 SSE2, 2 AVX2, 3 NEON).
    if (argc > 4 && !zev::platform::select_vector_level(
                        static_cast<zev::platform::VectorLevel>(std::atoi(argv[4])))) {
      return 1;
    }
    for (int i = argc > 3 ? std::atoi(argv[3]) : 1; i > 0; --i) {
      if (scale_in_memory_ms(*image, 384, 288) < 0) return 1;
    }
    return 0;
  }
  if (argc >= 4 && std::strcmp(argv[1], "--print") == 0) {
    // A count after the width repeats the print (for a profiler).
    for (int i = argc > 4 ? std::atoi(argv[4]) : 1; i > 1; --i)
      print_once(argv[2], std::atoi(argv[3]));
    return print_once(argv[2], std::atoi(argv[3])) > 0 ? 0 : 1;
  }
  const int rounds = zev::bench::count_argument(argc, argv, 11);
  zev::bench::report_start("bitmap pipeline: medians of %d paired rounds", rounds);
  const Case cases[] = {
      {"photo24", "4000 x 3000, 24 bits", zev::bench::photo_bmp(4000, 3000, 24), -1, true, 24},
      {"photo1", "4000 x 3000, 1 bit (dithered)", zev::bench::photo_bmp(4000, 3000, 1), -1, true,
       1},
      {"logo", "288 x 96, 1 bit", zev::bench::logo_bmp(288, 96), -2, false, 1},
  };
  bool ok = true;
  for (const Case& c : cases) ok = bench(c, rounds) && ok;
  ok = growth(std::max(3, rounds / 2)) && ok;
  zev::bench::report_end();
  return ok ? 0 : 1;
}
