// SPDX-License-Identifier: MIT
// A client for the virtual printer's control socket: one command line out, one answer back.
#pragma once

#include <optional>
#include <string>

namespace zev::cli {

// Connects to the Unix socket at path, sends line and a newline, and returns the answer line
// (without its newline); nullopt when the socket does not connect or answer within
// timeout_ms.
std::optional<std::string> send_control_line(const std::string& path, const std::string& line,
                                             int timeout_ms = 2000);

}  // namespace zev::cli
