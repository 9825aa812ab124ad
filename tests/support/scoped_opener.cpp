// SPDX-License-Identifier: MIT
// The port opener that tests install to hand out a scripted port.
#include "support/scripted_port.h"

namespace zev::test {

ScopedPortOpener::ScopedPortOpener(std::shared_ptr<ScriptedPort> port) {
  platform::set_port_opener([port, fail = fail_, names = names_, serial = serial_](
                                const std::u16string& name, bool is_serial,
                                platform::OpenFailure* failure) -> std::shared_ptr<platform::Port> {
    names->push_back(name);
    serial->push_back(is_serial);
    if (fail->problem != platform::OpenProblem::kNone) {
      *failure = *fail;
      return nullptr;
    }
    return port;
  });
}

ScopedPortOpener::~ScopedPortOpener() { platform::set_port_opener(nullptr); }

}  // namespace zev::test
