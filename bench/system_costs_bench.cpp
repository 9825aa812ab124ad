// SPDX-License-Identifier: MIT
// Benchmark f: what the operating system itself costs the library, measured apart from it,
// on Linux and on Windows (under wine): starting a process (this program, which ends at
// once), one write to the printer's port through the library's port (on Windows an
// overlapped WriteFile and its wait), one read of a file at an offset through the library's
// bitmap file (pread, or on Windows the file's position moved and ReadFile) beside the
// system's read with its offset given (pread, or ReadFile with an offset) and a read at the
// file's own position (read, or ReadFile without an offset), and the C runtime's memcpy.
// Usage: system_costs_bench [count]   (default 1000 writes and reads, count / 50 processes)
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_printer.h"
#include "bench_support.h"
#include "platform/bitmap.h"
#include "platform/platform.h"

namespace {

using zev::bench::median;
using zev::bench::time_ms;

void line(const char* what, const std::vector<double>& ms, double scale, const char* unit) {
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  std::printf("%-36s median %9.1f %s, 10th %9.1f, 90th %9.1f (%zu)\n", what, median(ms) * scale,
              unit, sorted[sorted.size() / 10] * scale, sorted[sorted.size() * 9 / 10] * scale,
              ms.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--exit") == 0) return 0;
  const int count = zev::bench::count_argument(argc, argv, 1000);
  zev::bench::report_start("what the system costs: %d writes and reads, %d processes", count,
                           std::max(count / 50, 5));
  bool ok = true;

  // Starting a process and waiting for its end.
  std::vector<double> start_ms;
  for (int i = 0; i < std::max(count / 50, 5) && ok; ++i) {
    const zev::bench::ProcessRun run = zev::bench::run_process({zev::bench::self_path(), "--exit"});
    ok = run.ok;
    start_ms.push_back(run.wall_ms);
  }

  // Writes to the printer's port, as the library makes them: one byte, and 128 bytes (the
  // size of a bitmap's pieces); bytes of 0, which the printer ignores.
  zev::bench::BenchPrinter printer("ZEVCOSTS");
  std::vector<double> write1_us, write128_us, drain_us;
  if (ok && printer.ok()) {
    auto port = zev::platform::open_port(printer.device(), true);
    ok = port && port->read_settings() &&
         port->apply_settings(zev::platform::LineSettings{115200, 8, 0, 0, false, false}) &&
         port->apply_timeouts(zev::platform::kUnconfiguredTimeouts);
    const std::vector<uint8_t> zeros(128, 0);
    for (int i = 0; i < count && ok; ++i) {
      write1_us.push_back(time_ms([&] { ok = port->write(zeros.data(), 1) == 1; }));
      write128_us.push_back(time_ms([&] { ok = ok && port->write(zeros.data(), 128) == 128; }));
      drain_us.push_back(time_ms([&] { ok = ok && port->drain() == 0; }));
    }
  } else if (!printer.ok()) {
    std::fprintf(stderr, "%s\n", printer.error().c_str());
    ok = false;
  }

  // Reads at offsets of a file in the page cache through the library's bitmap file: 4 KiB at
  // scattered offsets, and the bitmap reader's blocks of 256 KiB.
  const std::string path = zev::bench::temp_path("costs.bin");
  std::vector<double> read4k_us, read256k_us;
  if (ok) ok = zev::bench::write_file(path, std::vector<uint8_t>(size_t{16} << 20, 7));
  if (ok) {
    const std::u16string wide = zev::bench::to_utf16(path);
    auto file = zev::platform::open_bitmap_file(wide.c_str());
    std::vector<uint8_t> buffer(256 << 10);
    uint64_t at = 0;
    for (int i = 0; i < count && file && ok; ++i) {
      at = (at + 1000003) % ((uint64_t{16} << 20) - 4096);
      read4k_us.push_back(time_ms([&] { ok = file->read(at, buffer.data(), 4096); }));
      const uint64_t block = uint64_t(i % 64) << 18;
      read256k_us.push_back(
          time_ms([&] { ok = ok && file->read(block, buffer.data(), 256 << 10); }));
    }
    ok = ok && file;
  }
  // The same sizes read with the offset given to the system's call, and in turn at the
  // file's own position, as cat reads.
  const std::vector<double> offset4k_us = zev::bench::timed_reads_at_offsets(path, 4096, count);
  const std::vector<double> offset256k_us =
      zev::bench::timed_reads_at_offsets(path, 256 << 10, count);
  const std::vector<double> turn4k_us = zev::bench::timed_reads_in_turn(path, 4096, count);
  const std::vector<double> turn256k_us = zev::bench::timed_reads_in_turn(path, 256 << 10, count);
  ok = ok && !offset4k_us.empty() && !offset256k_us.empty() && !turn4k_us.empty() &&
       !turn256k_us.empty();
  std::remove(path.c_str());

  // Copies of 256 KiB by the C runtime's memcpy, as the bitmap reader loads a block of an
  // image in memory (on Windows the runtime is the system's msvcrt, under wine wine's own).
  std::vector<double> copy_us;
  {
    std::vector<uint8_t> from(size_t{16} << 20, 7), to(256 << 10);
    for (int i = 0; i < count; ++i) {
      const size_t at = size_t(i % 64) << 18;
      copy_us.push_back(time_ms([&] { std::memcpy(to.data(), from.data() + at, to.size()); }));
    }
    ok = ok && to[0] == 7;
  }
  if (!ok) {
    std::fprintf(stderr, "a measurement failed\n");
    return 1;
  }
  line("process started and ended", start_ms, 1, "ms");
  line("port write, 1 byte", write1_us, 1000, "us");
  line("port write, 128 bytes", write128_us, 1000, "us");
  line("port drain, after those writes", drain_us, 1000, "us");
  line("bitmap file read, 4 KiB", read4k_us, 1000, "us");
  line("bitmap file read, 256 KiB", read256k_us, 1000, "us");
  line("read with its offset, 4 KiB", offset4k_us, 1000, "us");
  line("read with its offset, 256 KiB", offset256k_us, 1000, "us");
  line("read in turn, 4 KiB", turn4k_us, 1000, "us");
  line("read in turn, 256 KiB", turn256k_us, 1000, "us");
  line("memory copy, 256 KiB (memcpy)", copy_us, 1000, "us");
  zev::bench::report_end();
  return 0;
}
