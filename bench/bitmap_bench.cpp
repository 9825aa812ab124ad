// Measures the bitmap pipeline (read, decode, scale, threshold, pack, send to a port that
// discards) beside the time just to read the same file, for a photograph and a logo.
// Usage: bitmap_bench [runs]   (the files are written to /tmp and removed afterwards)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "printer/zev_ptr.h"

namespace {

// A port that takes every byte and counts them.
class DiscardPort final : public zev::platform::Port {
 public:
  bool read_settings() override { return true; }
  bool apply_settings(const zev::platform::LineSettings&) override { return true; }
  bool apply_timeouts(const zev::platform::Timeouts&) override { return true; }
  void purge() override {}
  void discard_input() override {}
  size_t write(const uint8_t*, size_t count) override {
    bytes += count;
    return count;
  }
  size_t drain() override { return 0; }
  size_t read(uint8_t*, size_t) override { return 0; }
  void cancel_read() override {}
  void resume_reads() override {}
  size_t bytes = 0;
};

void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A 24-bit bottom-up BMP with smooth gradients, a grid of thin lines and some noise, so that
// neither the reader nor the threshold sees a uniform image.
bool write_bmp24(const std::string& path, int32_t width, int32_t height) {
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  std::vector<uint8_t> file(54 + stride * height, 0);
  file[0] = 'B', file[1] = 'M';
  put32(file, 2, static_cast<uint32_t>(file.size()));
  put32(file, 10, 54);
  put32(file, 14, 40);
  put32(file, 18, static_cast<uint32_t>(width));
  put32(file, 22, static_cast<uint32_t>(height));
  file[26] = 1, file[28] = 24;
  uint32_t noise = 12345;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = file.data() + 54 + stride * (height - 1 - y);
    for (int32_t x = 0; x < width; ++x) {
      noise = noise * 1103515245 + 12345;
      const bool line = x % 97 == 0 || y % 89 == 0;
      row[3 * x] = line ? 0 : static_cast<uint8_t>(x * 255 / width);
      row[3 * x + 1] = line ? 0 : static_cast<uint8_t>(y * 255 / height);
      row[3 * x + 2] = line ? 0 : static_cast<uint8_t>(noise >> 24);
    }
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  return std::fclose(f) == 0 && ok;
}

template <class F>
double median_ms(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    f();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

std::u16string to_utf16(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

bool bench(const char* name, int32_t width, int32_t height, int runs) {
  const std::string path =
      "/tmp/zev_bitmap_bench_" + std::to_string(getpid()) + "_" + name + ".bmp";
  if (!write_bmp24(path, width, height)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  const std::u16string wide = to_utf16(path);

  // Reading the file and nothing else: the floor for everything that follows.
  // Each run reads into fresh memory, as loading does.
  size_t size = 0;
  const double read_ms = median_ms(runs, [&] {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    size = static_cast<size_t>(std::ftell(f));
    std::fseek(f, 0, SEEK_SET);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[size]);
    if (std::fread(buffer.get(), 1, size, f) != size) std::abort();
    std::fclose(f);
  });
  const double load_ms = median_ms(runs, [&] {
    if (!zev::platform::load_bitmap(wide.c_str())) std::abort();
  });

  auto port = std::make_shared<DiscardPort>();
  zev::CZevPtr printer;
  printer.m_hPort = port;
  printer.m_nState = zev::kStateReady;
  const double print_ms = median_ms(runs, [&] {
    if (printer.cPrintBitmap(wide.c_str(), -1, 0, 50) != zev::kOk) std::abort();
  });
  if (!std::getenv("ZEV_BENCH_KEEP")) std::remove(path.c_str());

  const double mb = static_cast<double>(size) / (1 << 20);
  std::printf("%-6s %5d x %-5d 24-bit, %6.1f MiB file, printed at 384 dots (%zu bytes sent)\n",
              name, width, height, mb, port->bytes / runs);
  std::printf("       read the file only      %8.2f ms  (%.0f MiB/s)\n", read_ms,
              mb / read_ms * 1000);
  std::printf("       read and decode         %8.2f ms  (%.2f x read)\n", load_ms,
              load_ms / read_ms);
  std::printf("       whole PrintBitmap       %8.2f ms  (%.2f x read)\n", print_ms,
              print_ms / read_ms);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::printf("bitmap pipeline, median of %d runs\n", runs);
  bool ok = bench("photo", 4000, 3000, runs);
  ok = bench("logo", 384, 1000, runs) && ok;
  return ok ? 0 : 1;
}
