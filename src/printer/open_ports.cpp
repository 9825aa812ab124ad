// SPDX-License-Identifier: MIT
// The process's table of held ports.
#include "printer/open_ports.h"

#include <map>
#include <mutex>

namespace zev {
namespace {

struct OpenPorts {
  std::mutex lock;
  std::map<std::string, std::string> descriptors;  // device -> the descriptor that holds it
};

OpenPorts& open_ports() {
  static OpenPorts ports;
  return ports;
}

}  // namespace

PortClaim PortClaim::claim(const std::string& device, const std::string& descriptor,
                           std::string* holder) {
  PortClaim claim;
  if (device.empty()) return claim;
  OpenPorts& ports = open_ports();
  std::lock_guard<std::mutex> lock(ports.lock);
  const auto [at, inserted] = ports.descriptors.emplace(device, descriptor);
  if (!inserted) {
    if (holder) *holder = at->second;
    return claim;
  }
  claim.device_ = device;
  return claim;
}

PortClaim::~PortClaim() {
  if (device_.empty()) return;
  OpenPorts& ports = open_ports();
  std::lock_guard<std::mutex> lock(ports.lock);
  ports.descriptors.erase(device_);
}

PortClaim::PortClaim(PortClaim&& other) noexcept : device_(std::move(other.device_)) {
  other.device_.clear();
}

PortClaim& PortClaim::operator=(PortClaim&& other) noexcept {
  if (this != &other) {
    PortClaim released(std::move(*this));
    device_ = std::move(other.device_);
    other.device_.clear();
  }
  return *this;
}

}  // namespace zev
