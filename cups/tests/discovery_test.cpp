// SPDX-License-Identifier: MIT
// Port discovery on a tree laid out like a machine's /dev and /sys.
#include "discovery.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace zev::cups {
namespace {
namespace fs = std::filesystem;

TEST(Discovery, ListsStableNamesFirstAndEachDeviceOnce) {
  char pattern[] = "/tmp/zev-discovery.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  fs::create_directories(root / "dev/serial/by-id");
  for (const char* name : {"ttyUSB0", "ttyUSB1", "rfcomm0", "ttyACM0", "ttyS0", "ttyS1", "ttyS2",
                           "ttyS10", "null", "ttySomething"}) {
    std::ofstream(root / "dev" / name);
  }
  fs::create_symlink("../../ttyUSB0", root / "dev/serial/by-id/usb-FTDI_A5-if00-port0");
  fs::create_symlink("../../ttyACM0", root / "dev/serial/by-id/usb-Maker_Printer-if00");
  fs::create_symlink("../../gone", root / "dev/serial/by-id/usb-Unplugged");
  // 8250 ports: a UART type of 0 means no port behind the device node.
  for (const auto& [name, type] :
       {std::pair{"ttyS0", "4"}, {"ttyS1", "0"}, {"ttyS2", "4"}, {"ttyS10", "4"}}) {
    fs::create_directories(root / "sys/class/tty" / name);
    std::ofstream(root / "sys/class/tty" / name / "type") << type << "\n";
  }

  std::vector<std::string> uris;
  for (const Device& d : serial_devices(root.string())) {
    uris.push_back(d.uri);
    EXPECT_FALSE(d.info.empty()) << d.uri;
  }
  EXPECT_EQ(uris, (std::vector<std::string>{
                      "zev:/dev/serial/by-id/usb-FTDI_A5-if00-port0",
                      "zev:/dev/serial/by-id/usb-Maker_Printer-if00",
                      "zev:/dev/rfcomm0",
                      "zev:/dev/ttyUSB1",
                      "zev:/dev/ttyS0",
                      "zev:/dev/ttyS2",
                      "zev:/dev/ttyS10",
                  }));
  fs::remove_all(root);
}

TEST(Discovery, AMachineWithoutPortsListsNone) {
  EXPECT_TRUE(serial_devices("/nonexistent-root-for-zev").empty());
}

}  // namespace
}  // namespace zev::cups
