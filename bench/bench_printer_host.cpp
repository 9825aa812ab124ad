// SPDX-License-Identifier: MIT
// The benchmarks' printer on Windows: the virtual printer runs in zev_bench_wine, the Linux
// program that started this one under wine, behind the COM port it names in ZEV_BENCH_PORT.
// Each request is one line on standard output that starts with kHostRequest, and the host
// answers with one line on standard input; every other line of output is the benchmark's.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench_printer.h"

namespace zev::bench {

struct BenchPrinter::Impl {
  std::string port;  // "COM7"
  std::string error;

  // The host's answer to one request, without its line end; "" when there is none.
  std::string ask(const std::string& request) {
    std::printf("%s%s\n", kHostRequest, request.c_str());
    std::fflush(stdout);
    char line[256];
    if (!std::fgets(line, sizeof line, stdin)) return "";
    std::string answer(line);
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    return answer;
  }
};

BenchPrinter::BenchPrinter(const char*) : impl_(std::make_unique<Impl>()) {
  const char* port = std::getenv("ZEV_BENCH_PORT");
  if (port && *port) {
    impl_->port = port;
  } else {
    impl_->error = "no printer: run this program through zev_bench_wine (see docs/performance.md)";
  }
}

BenchPrinter::~BenchPrinter() = default;

bool BenchPrinter::ok() const { return !impl_->port.empty(); }
const std::string& BenchPrinter::error() const { return impl_->error; }

std::u16string BenchPrinter::device() const {
  return std::u16string(impl_->port.begin(), impl_->port.end()) + u":";
}

ZevString BenchPrinter::port(uint32_t baud) const {
  return zev_text(device() + to_utf16(std::to_string(baud)));
}

bool BenchPrinter::set_version_preset(const std::string& preset) {
  return impl_->ask("version " + preset) == "ok";
}

bool BenchPrinter::set_throttle(int bytes_per_second) {
  return impl_->ask("throttle " + std::to_string(bytes_per_second)) == "ok";
}

bool BenchPrinter::swipe(const std::string& track1, const std::string& track2) {
  return impl_->ask("swipe " + track1 + " " + track2) == "ok";
}

bool BenchPrinter::wait_armed(bool armed, int timeout_ms) {
  return impl_->ask(std::string("armed ") + (armed ? "1 " : "0 ") + std::to_string(timeout_ms)) ==
         "ok";
}

size_t BenchPrinter::received_size() {
  return static_cast<size_t>(std::strtoull(impl_->ask("received").c_str(), nullptr, 10));
}

}  // namespace zev::bench
