// SPDX-License-Identifier: MIT
// The port opener in force: the operating system's, or one a test installed.
#include "platform/platform.h"

namespace zev::platform {

// Defined by the per-OS port file: resolves the device name and opens the device.
std::shared_ptr<Port> open_system_port(const std::u16string& name, bool serial,
                                       OpenFailure* failure);

namespace {
PortOpener& port_opener() {
  static PortOpener opener;
  return opener;
}
}  // namespace

std::shared_ptr<Port> open_port(const std::u16string& name, bool serial, OpenFailure* failure) {
  OpenFailure ignored;
  OpenFailure* why = failure ? failure : &ignored;
  *why = OpenFailure{};
  const PortOpener& opener = port_opener();
  return opener ? opener(name, serial, why) : open_system_port(name, serial, why);
}

void set_port_opener(PortOpener opener) { port_opener() = std::move(opener); }

}  // namespace zev::platform
