// SPDX-License-Identifier: MIT
// The port descriptor: "COM1:115200" split into the device name, its family and the line
// speed, before the port is opened. A pure function, for the link and for tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zev {

struct PortDescriptor {
  // Every character up to and including the first colon; empty when there is no colon.
  std::u16string device_name;
  // The COM, BSP and BTC families (compared as they stand, in capitals) are configured as
  // serial lines; any other device is opened as it is.
  bool serial_family = false;
  // The speed the text after the colon names exactly, one of the listed speeds; 57600 when
  // it names none.
  uint32_t baud_rate = 57600;
};

PortDescriptor parse_port_descriptor(std::u16string_view descriptor);

}  // namespace zev
