// SPDX-License-Identifier: MIT
// Advice on POSIX systems for a port that did not open.
#include "platform/platform.h"

namespace zev::platform {

std::string device_list_hint() { return "/dev/serial/by-id lists the serial devices by name"; }

std::string permission_hint(const std::string& path) {
  return "ask for read and write access to " + path +
         " (on Debian, membership of its group, often dialout, then a new login)";
}

}  // namespace zev::platform
