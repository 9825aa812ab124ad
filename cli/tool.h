// SPDX-License-Identifier: MIT
// The zev tool: its subcommands, built on the library calls of Api, with what they print,
// their exit status and their help. main.cpp binds it to the library and the terminal.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "api.h"

namespace zev::cli {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;         // the library reported a failure, or no card came
constexpr int kExitUsage = 2;          // the command line (or a line of a job) was wrong
constexpr int kExitBadInput = 65;      // a picture or job of an unknown format, or damaged
constexpr int kExitNoInput = 66;       // a file named on the command line is missing or unreadable
constexpr int kExitInterrupted = 130;  // Ctrl-C

// What the tool needs of its surroundings besides the library.
struct Environment {
  std::istream* in = nullptr;                      // standard input: text, raw bytes or a job
  std::ostream* out = nullptr;                     // results: status lines, replies, tracks
  std::ostream* err = nullptr;                     // failures, the countdown, notes
  bool err_is_terminal = false;                    // the countdown rewrites one line on a terminal
  const std::atomic<bool>* interrupted = nullptr;  // raised by Ctrl-C
  std::function<uint64_t()> now_ms;                // a monotonic clock
  std::function<void(uint32_t)> sleep_ms;          // a pause
  // Sends one control line to the virtual printer listening on a socket path and returns its
  // answer line, or nullopt when the socket does not answer.
  std::function<std::optional<std::string>(const std::string& socket, const std::string& line)>
      sim_control;
  std::string default_logo;     // the logo bitmap the demo prints when --logo is not given
  std::string library_version;  // what --version says of the library
};

// Runs the tool with its arguments (without the program name) and returns the exit status.
int run_tool(const std::vector<std::string>& args, Api& api, const Environment& env);

}  // namespace zev::cli
