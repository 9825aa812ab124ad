// SPDX-License-Identifier: MIT
// The virtual printer's control commands: one line in, one answer line out ("ok ..." or
// "error: ..."). Used by the control socket, standard input and tests.
//
//   swipe [--track1 T] [--track2 T] [--track3 T] [--pieces N] [--gap MS]
//   swipe-enc [--header HEX] [--payload HEX | --payload-len N] [--pieces N] [--gap MS]
//   swipe-full TEXT [--pieces N] [--gap MS]       (0A is added when TEXT lacks it)
//   swipe-raw HEX [--pieces N] [--gap MS]
//   cover open|closed   paper end|near-end|ok   error on|off   battery D   battery-byte HEX
//   version old|v1|v2|v3   version-text TEXT   msr-type C|0xNN   msr-option N
//   track-setting N TEXT
//   silent|garble|short on|off [version|reader|option|track|status|battery|all ...]
//   delay MS   split N [GAP_MS]   throttle BYTES_PER_S|off
//   hangup   cut (the paper, by hand)   png PATH (the latest page)   state   armed   received
//   help   quit
// Words with spaces go in double or single quotes; a backslash escapes the next character.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zev::sim {

class VirtualPrinter;

// Splits a command line into words (quotes and backslash escapes as above); nullopt for an
// unterminated quote or a trailing backslash.
std::optional<std::vector<std::string>> split_command_line(const std::string& line);

// Carries out one command on the printer and returns its answer line. `quit` answers "ok" and
// calls `on_quit` (when given); the caller decides what ending means.
std::string run_control_command(VirtualPrinter& printer, const std::string& line,
                                const std::function<void()>& on_quit = {});

// A Unix-domain socket that takes control commands, one per line, from any number of clients
// and answers each with one line. The socket file is made for the owner only (mode 0600) and
// removed when the server stops.
class ControlSocket {
 public:
  // Throws std::runtime_error when the socket cannot be made.
  ControlSocket(VirtualPrinter& printer, std::string path, std::function<void()> on_quit = {});
  ~ControlSocket();
  ControlSocket(const ControlSocket&) = delete;
  ControlSocket& operator=(const ControlSocket&) = delete;

  const std::string& path() const;
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zev::sim
