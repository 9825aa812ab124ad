// SPDX-License-Identifier: MIT
// What the benchmark programs share, on Linux and on Windows: clocks and medians, child
// processes timed and measured whole (wall time, CPU, peak memory), the machine's
// description and load, files read as cat reads them, and a port that drops every byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "zev.h"

namespace zev::bench {

// Milliseconds on the monotonic clock.
double now_ms();

// The median of the values (which it sorts); 0 for none.
double median(std::vector<double> values);

// Times f once, in milliseconds.
double time_ms(const std::function<void()>& f);

// A whole process: wall time from start to its end, its CPU time and its peak resident
// memory, as wait4 reports them to the launcher zev_bench_measure.
struct ProcessRun {
  bool ok = false;  // started, and ended with status 0
  double wall_ms = 0;
  double cpu_ms = -1;  // -1 where not measured (Windows)
  long peak_kib = -1;
};
// Runs argv[0] (a path) with the other arguments, its standard output discarded: on Linux
// through the launcher beside this program, on Windows directly.
ProcessRun run_process(const std::vector<std::string>& argv);

// This program's own path, to run itself as a child.
std::string self_path();

// Reads the whole file as cat does: 128 KiB at a time into one buffer; false on failure.
bool read_like_cat(const std::string& path);
// The time of each of `count` reads of `block` bytes at the file's own position (read, or
// ReadFile without an offset), from its start on and again from the start at its end; empty
// on failure.
std::vector<double> timed_reads_in_turn(const std::string& path, size_t block, int count);
// The same reads with the offset given to each (pread, or ReadFile with an offset in its
// OVERLAPPED), block after block from the start.
std::vector<double> timed_reads_at_offsets(const std::string& path, size_t block, int count);

// A path in the system's temporary directory, unique to this process: its id, then name.
std::string temp_path(const std::string& name);

// The machine (processor, cores, memory) and its load now: the load average on Linux, and
// under wine the Linux host's, where it can be read.
std::string machine_description();
std::string load_description();

// The count a benchmark was given as its first argument, or the default.
int count_argument(int argc, char** argv, int fallback);

// The report's head: its title (printf-style), the machine (processor, cores, memory) and
// its load now; and its tail, the load at the end.
void report_start(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report_end();

// A port that takes every byte at once and counts them.
class DiscardPort final : public platform::Port {
 public:
  bool read_settings() override { return true; }
  bool apply_settings(const platform::LineSettings&) override { return true; }
  bool apply_timeouts(const platform::Timeouts&) override { return true; }
  void purge() override {}
  void discard_input() override {}
  size_t write(const uint8_t*, size_t count) override {
    bytes += count;
    return count;
  }
  size_t drain() override { return 0; }
  size_t read(uint8_t*, size_t) override { return 0; }
  bool pause(uint32_t ms) override {
    platform::sleep_ms(ms);
    return true;
  }
  void cancel() override {}
  void resume() override {}
  uint64_t bytes = 0;
};

// BMP files for the benchmarks. The photograph: smooth gradients, a grid of thin lines and
// noise, in 24 bits or dithered to 1 bit, so that neither the reader nor the threshold sees
// a uniform image. The logo: 1 bit, a frame, bars and a ring on white.
std::vector<uint8_t> photo_bmp(int32_t width, int32_t height, int bits);
std::vector<uint8_t> logo_bmp(int32_t width, int32_t height);
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);
// ASCII text as UTF-16 (file paths of the benchmarks).
std::u16string to_utf16(const std::string& ascii);
// Text as the C interface takes it: zev_char16 is wchar_t on Windows, char16_t elsewhere.
using ZevString = std::basic_string<zev_char16>;
ZevString zev_text(std::u16string_view text);

// "met" or "NOT met".
const char* verdict(bool met);

}  // namespace zev::bench
