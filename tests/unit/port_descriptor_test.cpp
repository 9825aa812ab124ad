// SPDX-License-Identifier: MIT
// The port descriptor parse: device name, port family and line speed from one string.
#include "link/port_descriptor.h"

#include <gtest/gtest.h>

namespace zev {
namespace {

struct DescriptorCase {
  std::u16string descriptor;
  std::u16string name;
  int32_t type;
  int32_t baud;
  const char* why;
};

TEST(PortDescriptorParse, SplitsTheDescriptor) {
  const DescriptorCase cases[] = {
      {u"COM1:", u"COM1:", 1, 57600, "no speed: 57600, not the construction value"},
      {u"COM1:115200", u"COM1:", 1, 115200, "a listed speed"},
      {u"COM1:960", u"COM1:", 1, 57600, "not a listed speed"},
      {u"COM1:115200 ", u"COM1:", 1, 57600, "trailing space: no exact match"},
      {u"COM1: 9600", u"COM1:", 1, 57600, "leading space: no exact match"},
      {u"COM1:0110", u"COM1:", 1, 57600, "leading zero: no exact match"},
      {u"COM3:110", u"COM3:", 1, 110, "first entry"},
      {u"COM3:256000", u"COM3:", 1, 256000, "last entry"},
      {u"COM3:14400", u"COM3:", 1, 14400, "a speed the serial line may not offer is still stored"},
      {u"BSP2:9600", u"BSP2:", 1, 9600, "Bluetooth serial family"},
      {u"BTC1:38400", u"BTC1:", 1, 38400, "Bluetooth serial family"},
      {u"com1:", u"com1:", 2, 57600, "families compare in upper case only"},
      {u"CO:", u"CO:", 2, 57600, "a name shorter than three characters"},
      {u"COMX:", u"COMX:", 1, 57600, "the family is the first three characters alone"},
      {u"LPT1:19200", u"LPT1:", 2, 19200, "other devices get type 2; the speed is still parsed"},
      {u"/dev/ttyUSB0:", u"/dev/ttyUSB0:", 2, 57600, "a path is another device"},
      {u"COM1:9600:", u"COM1:", 1, 57600, "two colons: the rest, second colon included"},
      {u"COM1", u"", 2, 57600, "no colon: no device name"},
      {u"9600", u"", 2, 9600, "no colon: the whole descriptor is the speed text"},
      {u"", u"", 2, 57600, "empty descriptor"},
      {u":", u":", 2, 57600, "a bare colon"},
      {u":1200", u":", 2, 1200, "a bare colon and a speed"},
      {std::u16string(300, u'C') + u":57600", std::u16string(300, u'C') + u":", 2, 57600,
       "a name longer than any device name"},
  };
  for (const DescriptorCase& c : cases) {
    SCOPED_TRACE(c.why);
    const PortDescriptor parsed = parse_port_descriptor(c.descriptor);
    EXPECT_EQ(parsed.device_name, c.name);
    EXPECT_EQ(parsed.serial_family ? 1 : 2, c.type);
    EXPECT_EQ(parsed.baud_rate, static_cast<uint32_t>(c.baud));
  }
}

TEST(PortDescriptorParse, EveryListedSpeedIsTakenAsItsNumber) {
  for (int32_t speed : {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600,
                        115200, 128000, 256000}) {
    SCOPED_TRACE(speed);
    std::string digits = std::to_string(speed);
    const PortDescriptor parsed =
        parse_port_descriptor(u"COM1:" + std::u16string(digits.begin(), digits.end()));
    EXPECT_EQ(parsed.baud_rate, static_cast<uint32_t>(speed));
  }
}

}  // namespace
}  // namespace zev
