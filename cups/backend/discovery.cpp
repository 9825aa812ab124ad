// SPDX-License-Identifier: MIT
// Lists /dev/serial/by-id, /dev/rfcomm*, /dev/ttyUSB*, /dev/ttyACM* and the 8250 ports
// (/dev/ttyS*) that have a UART behind them.
#include "discovery.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

namespace zev::cups {
namespace {
namespace fs = std::filesystem;

struct Family {
  const char* prefix;
  const char* info;
};
constexpr Family kFamilies[] = {
    {"rfcomm", "Bluetooth serial port"},
    {"ttyUSB", "USB serial port"},
    {"ttyACM", "USB serial port"},
    {"ttyS", "Serial port"},
};

// "ttyS10" after "ttyS9": names compare by their prefix, then by their number.
bool kernel_order(const std::string& a, const std::string& b) {
  const size_t da = a.find_first_of("0123456789");
  const size_t db = b.find_first_of("0123456789");
  if (a.substr(0, da) != b.substr(0, db) || da == std::string::npos || db == std::string::npos) {
    return a < b;
  }
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// An 8250 device node exists for every port the kernel reserves; only those whose UART type
// is known (not 0) have a port behind them.
bool uart_present(const fs::path& root, const std::string& name) {
  std::ifstream type(root / "sys/class/tty" / name / "type");
  int value = 0;
  return type >> value && value != 0;
}

}  // namespace

std::vector<Device> serial_devices(const std::string& root_text) {
  const fs::path root = root_text;
  const fs::path dev = root / "dev";
  std::vector<Device> devices;
  std::set<fs::path> covered;
  std::error_code error;

  std::vector<std::string> by_id;
  for (const auto& entry : fs::directory_iterator(dev / "serial/by-id", error)) {
    by_id.push_back(entry.path().filename().string());
  }
  std::sort(by_id.begin(), by_id.end());
  for (const std::string& name : by_id) {
    const fs::path link = dev / "serial/by-id" / name;
    const fs::path target = fs::weakly_canonical(link, error);
    if (error || !fs::exists(target, error)) continue;
    covered.insert(target);
    devices.push_back({"zev:/dev/serial/by-id/" + name,
                       "Serial port " + name + " (" + target.filename().string() + ")"});
  }

  std::vector<std::string> kernel;
  for (const auto& entry : fs::directory_iterator(dev, error)) {
    const std::string name = entry.path().filename().string();
    for (const Family& family : kFamilies) {
      const std::string prefix = family.prefix;
      if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
          std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                      [](char c) { return c >= '0' && c <= '9'; })) {
        kernel.push_back(name);
      }
    }
  }
  for (const Family& family : kFamilies) {
    std::vector<std::string> names;
    for (const std::string& name : kernel) {
      if (name.compare(0, std::char_traits<char>::length(family.prefix), family.prefix) == 0) {
        names.push_back(name);
      }
    }
    std::sort(names.begin(), names.end(), kernel_order);
    for (const std::string& name : names) {
      const fs::path path = fs::weakly_canonical(dev / name, error);
      if (error || covered.count(path)) continue;
      if (std::string(family.prefix) == "ttyS" && !uart_present(root, name)) continue;
      devices.push_back({"zev:/dev/" + name, std::string(family.info) + " " + name});
    }
  }
  return devices;
}

}  // namespace zev::cups
