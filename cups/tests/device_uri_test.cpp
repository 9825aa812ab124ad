// SPDX-License-Identifier: MIT
// Device URIs to the library's port descriptors, and the URIs that name no port.
#include "device_uri.h"

#include <gtest/gtest.h>

namespace zev::cups {
namespace {

struct UriCase {
  const char* uri;
  const char* port;  // null: refused
  const char* why;
};

const UriCase kCases[] = {
    {"zev:/COM1", "COM1:", "a port name"},
    {"zev:/BTC1", "BTC1:", "a Bluetooth port name"},
    {"zev:/dev/ttyUSB0", "/dev/ttyUSB0:", "a device path"},
    {"zev:/dev/serial/by-id/usb-FTDI_A50285BI-if00-port0",
     "/dev/serial/by-id/usb-FTDI_A50285BI-if00-port0:", "a by-id path"},
    {"zev:/COM1?baud=115200", "COM1:115200", "the line speed"},
    {"zev:/dev/rfcomm0?baud=9600&", "/dev/rfcomm0:9600", "an empty option is ignored"},
    {"zev:/dev/my%20printer", "/dev/my printer:", "a percent escape"},
    {"zev:/COM1?baud=9600&baud=19200", nullptr, "two speeds"},
    {"zev:/COM1?baud=fast", nullptr, "a speed that is no number"},
    {"zev:/COM1?parity=none", nullptr, "an unknown option"},
    {"zev:/dev/a%3Ab", nullptr, "a colon would end the descriptor's name early"},
    {"zev:/dev/a%0Ab", nullptr, "a control character"},
    {"zev:/dev/a%4", nullptr, "a broken escape"},
    {"zev://host/COM1", nullptr, "a host part"},
    {"zev:/", nullptr, "no name"},
    {"zev:", nullptr, "nothing after the scheme"},
    {"serial:/dev/ttyS0", nullptr, "another backend's URI"},
};

TEST(DeviceUri, GivesTheLibrarysPortDescriptor) {
  for (const UriCase& c : kCases) {
    const PortResult result = port_from_uri(c.uri);
    if (c.port) {
      ASSERT_TRUE(result.port) << c.uri << ": " << c.why << ": " << result.error;
      EXPECT_EQ(*result.port, c.port) << c.uri << ": " << c.why;
    } else {
      EXPECT_FALSE(result.port) << c.uri << ": " << c.why << " gave " << *result.port;
      EXPECT_FALSE(result.error.empty()) << c.uri << ": a refusal says why";
    }
  }
}

}  // namespace
}  // namespace zev::cups
