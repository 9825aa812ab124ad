// SPDX-License-Identifier: MIT
// The benchmarks' printer on Linux: the virtual printer in this process, on its own
// pseudo-terminal, found by the library through the environment's port name.
#include <chrono>
#include <exception>
#include <optional>

#include "bench_printer.h"
#include "sim/virtual_printer.h"

namespace zev::bench {

struct BenchPrinter::Impl {
  std::optional<sim::VirtualPrinter> printer;
  std::string name;
  std::string error;
};

BenchPrinter::BenchPrinter(const char* name) : impl_(std::make_unique<Impl>()) {
  impl_->name = name;
  try {
    impl_->printer.emplace();
    impl_->printer->export_env(name);
  } catch (const std::exception& e) {
    impl_->printer.reset();
    impl_->error = e.what();
  }
}

BenchPrinter::~BenchPrinter() {
  if (impl_->printer) impl_->printer->stop();
}

bool BenchPrinter::ok() const { return impl_->printer.has_value(); }
const std::string& BenchPrinter::error() const { return impl_->error; }

std::u16string BenchPrinter::device() const {
  return std::u16string(impl_->name.begin(), impl_->name.end()) + u":";
}

ZevString BenchPrinter::port(uint32_t baud) const {
  return zev_text(device() + to_utf16(std::to_string(baud)));
}

bool BenchPrinter::set_version_preset(const std::string& preset) {
  return impl_->printer->set_version_preset(preset);
}

bool BenchPrinter::set_throttle(int bytes_per_second) {
  impl_->printer->set_throttle(bytes_per_second);
  return true;
}

bool BenchPrinter::swipe(const std::string& track1, const std::string& track2) {
  return static_cast<bool>(impl_->printer->swipe(sim::Tracks{track1, track2, std::nullopt}));
}

bool BenchPrinter::wait_armed(bool armed, int timeout_ms) {
  return impl_->printer->wait_armed(armed, std::chrono::milliseconds(timeout_ms));
}

size_t BenchPrinter::received_size() { return impl_->printer->received_size(); }

}  // namespace zev::bench
