// SPDX-License-Identifier: MIT
// The serial and Bluetooth serial ports this machine has, for `lpinfo -v`: stable names
// under /dev/serial/by-id first, then the port names that ZEV_PORT_<NAME> points at a
// device, then the kernel's names of the devices no such name covers. Which device a port
// name opens is asked of the library (zev_port_device), never worked out here.
#pragma once

#include <string>
#include <vector>

namespace zev::cups {

struct Device {
  std::string uri;   // zev:/dev/... or zev:/NAME
  std::string info;  // what the CUPS web page shows
};

// The devices under `root` (a machine's "/", or a test's tree laid out like it, where the
// library's device paths are taken as paths under it), with the port names of this process's
// environment.
std::vector<Device> serial_devices(const std::string& root);

}  // namespace zev::cups
