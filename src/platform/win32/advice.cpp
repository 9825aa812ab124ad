// SPDX-License-Identifier: MIT
// Advice on Windows for a port that did not open.
#include "platform/platform.h"

namespace zev::platform {

std::string device_list_hint() { return "the Device Manager lists the COM ports under Ports"; }

std::string permission_hint(const std::string& path) {
  return "run the program as a user who may open " + path;
}

}  // namespace zev::platform
