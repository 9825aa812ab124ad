// SPDX-License-Identifier: MIT
// The ports the printers of this process hold, by device: a port is not opened twice, and a
// second open names the printer that holds it.
#pragma once

#include <string>

namespace zev {

// A port held, from a successful claim until the claim is destroyed.
class PortClaim {
 public:
  PortClaim() = default;
  ~PortClaim();
  PortClaim(PortClaim&& other) noexcept;
  PortClaim& operator=(PortClaim&& other) noexcept;
  PortClaim(const PortClaim&) = delete;
  PortClaim& operator=(const PortClaim&) = delete;

  // Claims the device (as platform::device_key names it) for the port descriptor that opens
  // it. When a printer of this process holds it already, the claim fails: the result holds
  // nothing and *holder gets the descriptor that opened it.
  static PortClaim claim(const std::string& device, const std::string& descriptor,
                         std::string* holder);
  bool held() const { return !device_.empty(); }

 private:
  std::string device_;
};

}  // namespace zev
