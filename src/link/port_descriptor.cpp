// SPDX-License-Identifier: MIT
// The port descriptor parse, and the speeds a descriptor may name.
#include "link/port_descriptor.h"

#include <array>

namespace zev {
namespace {

struct LineSpeed {
  std::u16string_view text;
  uint32_t value;
};

// The speeds a descriptor may name; the text must match an entry exactly.
constexpr std::array<LineSpeed, 15> kLineSpeeds = {{
    {u"110", 110},
    {u"300", 300},
    {u"600", 600},
    {u"1200", 1200},
    {u"2400", 2400},
    {u"4800", 4800},
    {u"9600", 9600},
    {u"14400", 14400},
    {u"19200", 19200},
    {u"38400", 38400},
    {u"56000", 56000},
    {u"57600", 57600},
    {u"115200", 115200},
    {u"128000", 128000},
    {u"256000", 256000},
}};

}  // namespace

PortDescriptor parse_port_descriptor(std::u16string_view descriptor) {
  PortDescriptor parsed;
  // The device name runs up to and including the first colon; without a colon it is empty
  // and the whole descriptor is taken as the line-speed text.
  const size_t colon = descriptor.find(u':');
  const size_t name_length = colon == std::u16string_view::npos ? 0 : colon + 1;
  parsed.device_name.assign(descriptor.substr(0, name_length));

  const std::u16string_view family = std::u16string_view(parsed.device_name).substr(0, 3);
  parsed.serial_family = family == u"COM" || family == u"BSP" || family == u"BTC";

  const std::u16string_view speed = descriptor.substr(name_length);
  for (const LineSpeed& entry : kLineSpeeds) {
    if (speed == entry.text) {
      parsed.baud_rate = entry.value;
      break;
    }
  }
  return parsed;
}

}  // namespace zev
