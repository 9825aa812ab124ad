// SPDX-License-Identifier: MIT
// Port discovery on a tree laid out like a machine's /dev and /sys, with the port names of
// the environment: which device a name opens is the library's answer.
#include "discovery.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <utility>

extern char** environ;

namespace zev::cups {
namespace {
namespace fs = std::filesystem;

// A temporary machine root with device nodes (plain files) and 8250 UART types, and no
// ZEV_PORT_ variable set while it lives but the ones a test sets.
class Machine {
 public:
  Machine() {
    char pattern[] = "/tmp/zev-discovery.XXXXXX";
    EXPECT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "dev/serial/by-id");
    clear_port_variables();
  }
  ~Machine() {
    clear_port_variables();
    fs::remove_all(root_);
  }
  void devices(std::initializer_list<const char*> names) const {
    for (const char* name : names) std::ofstream(root_ / "dev" / name);
  }
  // 8250 ports: a UART type of 0 means no port behind the device node.
  void uart(const char* name, const char* type) const {
    fs::create_directories(root_ / "sys/class/tty" / name);
    std::ofstream(root_ / "sys/class/tty" / name / "type") << type << "\n";
  }
  void by_id(const char* name, const char* target) const {
    fs::create_symlink(target, root_ / "dev/serial/by-id" / name);
  }
  std::vector<std::pair<std::string, std::string>> listed() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Device& d : serial_devices(root_.string())) out.emplace_back(d.uri, d.info);
    return out;
  }
  std::vector<std::string> uris() const {
    std::vector<std::string> out;
    for (const auto& [uri, info] : listed()) {
      EXPECT_FALSE(info.empty()) << uri;
      out.push_back(uri);
    }
    return out;
  }

 private:
  static void clear_port_variables() {
    std::vector<std::string> names;
    for (char** entry = environ; *entry; ++entry) {
      if (std::strncmp(*entry, "ZEV_PORT_", 9) == 0) {
        names.emplace_back(*entry, std::strchr(*entry, '='));
      }
    }
    for (const std::string& name : names) unsetenv(name.c_str());
  }
  fs::path root_;
};

TEST(Discovery, ListsStableNamesFirstAndEachDeviceOnce) {
  Machine machine;
  machine.devices({"ttyUSB0", "ttyUSB1", "rfcomm0", "ttyACM0", "ttyS0", "ttyS1", "ttyS2", "ttyS10",
                   "null", "ttySomething"});
  machine.by_id("usb-FTDI_A5-if00-port0", "../../ttyUSB0");
  machine.by_id("usb-Maker_Printer-if00", "../../ttyACM0");
  machine.by_id("usb-Unplugged", "../../gone");
  for (const auto& [name, type] :
       {std::pair{"ttyS0", "4"}, {"ttyS1", "0"}, {"ttyS2", "4"}, {"ttyS10", "4"}}) {
    machine.uart(name, type);
  }
  EXPECT_EQ(machine.uris(), (std::vector<std::string>{
                                "zev:/dev/serial/by-id/usb-FTDI_A5-if00-port0",
                                "zev:/dev/serial/by-id/usb-Maker_Printer-if00",
                                "zev:/dev/rfcomm0",
                                "zev:/dev/ttyUSB1",
                                "zev:/dev/ttyS0",
                                "zev:/dev/ttyS2",
                                "zev:/dev/ttyS10",
                            }));
}

TEST(Discovery, PortNamesOpenTheDevicesTheLibrarySays) {
  Machine machine;
  machine.devices({"ttyUSB0", "ttyUSB1", "rfcomm0", "ttyS0", "ttyS2"});
  machine.uart("ttyS0", "4");
  machine.uart("ttyS2", "4");
  machine.by_id("usb-FTDI_A5-if00-port0", "../../ttyUSB1");
  setenv("ZEV_PORT_TILL", "/dev/ttyUSB0", 1);     // a name of the shop's own
  setenv("ZEV_PORT_COM3", "/dev/ttyUSB1", 1);     // COM3 moved from ttyS2 to the adapter
  setenv("ZEV_PORT_GONE", "/dev/ttyUSB9", 1);     // no such device: not listed
  setenv("ZEV_PORT_EMPTY", "", 1);                // maps nothing
  setenv("ZEV_PORT_TWO WORDS", "/dev/ttyS0", 1);  // no name a URI carries as it stands
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"zev:/dev/serial/by-id/usb-FTDI_A5-if00-port0",
       "Serial port usb-FTDI_A5-if00-port0 (ttyUSB1, COM3:)"},
      {"zev:/COM3", "Port COM3: (/dev/ttyUSB1, set by ZEV_PORT_COM3)"},
      {"zev:/TILL", "Port TILL: (/dev/ttyUSB0, set by ZEV_PORT_TILL)"},
      {"zev:/dev/rfcomm0", "Bluetooth serial port rfcomm0 (BSP1:, BTC1:)"},
      {"zev:/dev/ttyS0", "Serial port ttyS0 (COM1:)"},
      {"zev:/dev/ttyS2", "Serial port ttyS2"},
  };
  EXPECT_EQ(machine.listed(), expected);
}

TEST(Discovery, AMachineWithoutPortsListsNone) {
  EXPECT_TRUE(serial_devices("/nonexistent-root-for-zev").empty());
}

}  // namespace
}  // namespace zev::cups
