// SPDX-License-Identifier: MIT
// The backend's device URI turned into the library's port descriptor: zev:/COM1 is "COM1:",
// zev:/dev/ttyUSB0 is "/dev/ttyUSB0:", and ?baud=115200 adds the line speed. Which device a
// port name opens is the library's rule, not the backend's.
#pragma once

#include <optional>
#include <string>

namespace zev::cups {

struct PortResult {
  std::optional<std::string> port;  // the descriptor, e.g. "COM1:115200"
  std::string error;                // why the URI names no port
};

PortResult port_from_uri(const std::string& uri);

}  // namespace zev::cups
