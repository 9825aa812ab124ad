// SPDX-License-Identifier: MIT
// Lists /dev/serial/by-id, the ports named by ZEV_PORT_<NAME>, /dev/rfcomm*, /dev/ttyUSB*,
// /dev/ttyACM* and the 8250 ports (/dev/ttyS*) that have a UART behind them; each device says
// which port names of the COM, BSP and BTC families open it.
#include "discovery.h"

#include <zev.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <system_error>

extern char** environ;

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

// The port name families configured as serial lines, and how far their numbers are looked at.
constexpr const char* kPortFamilies[] = {"COM", "BSP", "BTC"};
constexpr int kPortNumbers = 256;

constexpr const char kVariablePrefix[] = "ZEV_PORT_";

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

// The device path a port descriptor opens, by the library's rule; "" when it names none.
std::string port_device(const std::string& port) {
  char path[4096];
  return zev_port_device(port.c_str(), path, sizeof path) == ZEV_OK ? path : "";
}

// A path of the machine as a path under root.
fs::path under(const fs::path& root, const std::string& path) {
  return root / fs::path(path).relative_path();
}

// The canonical path of an existing device; empty when there is none.
fs::path existing(const fs::path& path) {
  std::error_code error;
  fs::path target = fs::weakly_canonical(path, error);
  if (error || !fs::exists(target, error)) return {};
  return target;
}

// The names of the environment's ZEV_PORT_<NAME> variables that are set to something, for
// names a URI can carry as they stand.
std::vector<std::string> mapped_names() {
  std::vector<std::string> names;
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* text = *entry;
    if (std::strncmp(text, kVariablePrefix, sizeof kVariablePrefix - 1) != 0) continue;
    const char* name = text + sizeof kVariablePrefix - 1;
    const char* equals = std::strchr(name, '=');
    if (!equals || equals == name || equals[1] == '\0') continue;
    const std::string bare(name, equals);
    if (std::all_of(bare.begin(), bare.end(), [](char c) {
          return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '_' || c == '-' || c == '.';
        })) {
      names.push_back(bare);
    }
  }
  std::sort(names.begin(), names.end(), kernel_order);
  return names;
}

// Each existing device with the port names of the serial families that open it, in order:
// COM1:, COM2: ... BSP1: ... BTC1: ...
std::map<fs::path, std::vector<std::string>> family_names(const fs::path& root) {
  std::map<fs::path, std::vector<std::string>> names;
  for (const char* family : kPortFamilies) {
    for (int n = 1; n <= kPortNumbers; ++n) {
      const std::string port = family + std::to_string(n) + ":";
      const std::string device = port_device(port);
      if (device.empty()) continue;
      const fs::path target = existing(under(root, device));
      if (!target.empty()) names[target].push_back(port);
    }
  }
  return names;
}

}  // namespace

std::vector<Device> serial_devices(const std::string& root_text) {
  const fs::path root = root_text;
  const fs::path dev = root / "dev";
  std::vector<Device> devices;
  std::set<fs::path> covered;
  std::error_code error;

  const std::map<fs::path, std::vector<std::string>> families = family_names(root);
  // "COM1:, COM2:": the port names that open the device, or "".
  const auto names_of = [&families](const fs::path& device) {
    std::string text;
    if (const auto found = families.find(device); found != families.end()) {
      for (const std::string& port : found->second) text += (text.empty() ? "" : ", ") + port;
    }
    return text;
  };

  std::vector<std::string> by_id;
  for (const auto& entry : fs::directory_iterator(dev / "serial/by-id", error)) {
    by_id.push_back(entry.path().filename().string());
  }
  std::sort(by_id.begin(), by_id.end());
  for (const std::string& name : by_id) {
    const fs::path target = existing(dev / "serial/by-id" / name);
    if (target.empty()) continue;
    covered.insert(target);
    const std::string ports = names_of(target);
    devices.push_back({"zev:/dev/serial/by-id/" + name,
                       "Serial port " + name + " (" + target.filename().string() +
                           (ports.empty() ? "" : ", " + ports) + ")"});
  }

  for (const std::string& name : mapped_names()) {
    const std::string port = name + ":";
    const std::string device = port_device(port);
    const fs::path target = device.empty() ? fs::path() : existing(under(root, device));
    if (target.empty()) continue;
    covered.insert(target);
    devices.push_back({"zev:/" + name, "Port " + port + " (" + device + ", set by " +
                                           kVariablePrefix + name + ")"});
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
      const fs::path path = existing(dev / name);
      if (path.empty() || covered.count(path)) continue;
      if (std::string(family.prefix) == "ttyS" && !uart_present(root, name)) continue;
      const std::string ports = names_of(path);
      devices.push_back({"zev:/dev/" + name, std::string(family.info) + " " + name +
                                                 (ports.empty() ? "" : " (" + ports + ")")});
    }
  }
  return devices;
}

}  // namespace zev::cups
