// SPDX-License-Identifier: MIT
// The serial and Bluetooth serial ports this machine has, for `lpinfo -v`: stable names
// under /dev/serial/by-id first, then the kernel's names of the devices no such name covers.
#pragma once

#include <string>
#include <vector>

namespace zev::cups {

struct Device {
  std::string uri;   // zev:/dev/...
  std::string info;  // what the CUPS web page shows
};

// The devices under `root` (a machine's "/", or a test's tree laid out like it).
std::vector<Device> serial_devices(const std::string& root);

}  // namespace zev::cups
