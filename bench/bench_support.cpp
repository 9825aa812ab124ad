// SPDX-License-Identifier: MIT
// The benchmarks' shared helpers that are the same on every system (the rest are in
// bench_system_posix.cpp and bench_system_win32.cpp).
#include "bench_support.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace zev::bench {
namespace {

void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A bottom-up BMP of the given bits (1 or 24) with a black and white colour table for 1 bit.
std::vector<uint8_t> bmp_frame(int32_t width, int32_t height, int bits, size_t* stride) {
  const uint32_t table = bits == 1 ? 8 : 0, offset = 54 + table;
  *stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
  std::vector<uint8_t> file(offset + *stride * height, 0);
  file[0] = 'B', file[1] = 'M';
  put32(file, 2, static_cast<uint32_t>(file.size()));
  put32(file, 10, offset);
  put32(file, 14, 40);
  put32(file, 18, static_cast<uint32_t>(width));
  put32(file, 22, static_cast<uint32_t>(height));
  file[26] = 1, file[28] = static_cast<uint8_t>(bits);
  if (bits == 1) file[58] = file[59] = file[60] = 255;  // colour 1 white
  return file;
}

}  // namespace

// The photograph: smooth gradients, a grid of thin lines and noise, so that neither the
// reader nor the threshold sees a uniform image. In 1 bit it is dithered.
std::vector<uint8_t> photo_bmp(int32_t width, int32_t height, int bits) {
  size_t stride = 0;
  std::vector<uint8_t> file = bmp_frame(width, height, bits, &stride);
  const size_t offset = file.size() - stride * height;
  uint32_t noise = 12345;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = file.data() + offset + stride * (height - 1 - y);
    for (int32_t x = 0; x < width; ++x) {
      noise = noise * 1103515245 + 12345;
      const bool line = x % 97 == 0 || y % 89 == 0;
      const uint8_t b = line ? 0 : static_cast<uint8_t>(x * 255 / width);
      const uint8_t g = line ? 0 : static_cast<uint8_t>(y * 255 / height);
      const uint8_t r = line ? 0 : static_cast<uint8_t>(noise >> 24);
      if (bits == 24) {
        row[3 * x] = b, row[3 * x + 1] = g, row[3 * x + 2] = r;
      } else if ((r + g + b) / 3 > static_cast<int>((noise >> 8) & 0xFF)) {
        row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  return file;
}

// The logo: 1 bit, a frame, bars and a ring on white.
std::vector<uint8_t> logo_bmp(int32_t width, int32_t height) {
  size_t stride = 0;
  std::vector<uint8_t> file = bmp_frame(width, height, 1, &stride);
  const size_t offset = file.size() - stride * height;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = file.data() + offset + stride * (height - 1 - y);
    for (int32_t x = 0; x < width; ++x) {
      const int dx = x - 48, dy = y - 48;
      const bool ink = x < 3 || y < 3 || x >= width - 3 || y >= height - 3 ||
                       (x > 100 && x % 12 < 7 && y > 20 && y < 76) ||
                       (dx * dx + dy * dy < 36 * 36 && dx * dx + dy * dy > 26 * 26);
      if (!ink) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return file;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::u16string to_utf16(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

ZevString zev_text(std::u16string_view text) { return ZevString(text.begin(), text.end()); }

double now_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double time_ms(const std::function<void()>& f) {
  const double start = now_ms();
  f();
  return now_ms() - start;
}

int count_argument(int argc, char** argv, int fallback) {
  return argc > 1 ? std::max(1, std::atoi(argv[1])) : fallback;
}

void report_start(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::printf("\nmachine: %s\n%s at the start\n", machine_description().c_str(),
              load_description().c_str());
}

void report_end() { std::printf("%s at the end\n", load_description().c_str()); }

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

}  // namespace zev::bench
