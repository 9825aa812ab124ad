// SPDX-License-Identifier: MIT
// Fuzzes the port descriptor parse and the device-name resolution with arbitrary UTF-16
// descriptors (the input's bytes taken in pairs, low byte first).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "link/port_descriptor.h"
#include "platform/posix/serial_port.h"

namespace {

bool listed_speed(int32_t baud) {
  for (int32_t s : {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600,
                    115200, 128000, 256000}) {
    if (baud == s) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string descriptor;
  for (size_t i = 0; i + 1 < size; i += 2) {
    descriptor.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }

  const zev::PortDescriptor parsed = zev::parse_port_descriptor(descriptor);

  // The device name is the descriptor up to and including its first colon, or empty.
  const std::u16string& name = parsed.device_name;
  const size_t colon = descriptor.find(u':');
  if (colon == std::u16string::npos) {
    if (!name.empty()) std::abort();
  } else if (name != descriptor.substr(0, colon + 1)) {
    std::abort();
  }
  const std::u16string family = name.substr(0, 3);
  const bool serial = family == u"COM" || family == u"BSP" || family == u"BTC";
  if (parsed.serial_family != serial) std::abort();
  if (!listed_speed(static_cast<int32_t>(parsed.baud_rate))) std::abort();

  // The name resolves to a path or to nothing, and never to a path with a NUL in it.
  const std::string path = zev::platform::resolve_port_path(name);
  if (path.find('\0') != std::string::npos) std::abort();
  return 0;
}
