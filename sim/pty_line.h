// SPDX-License-Identifier: MIT
// The virtual printer's pseudo-terminal: the printer's end (the master) in raw mode at
// 115200 bit/s, the device an application opens, and an optional symbolic link to it.
#pragma once

#include <string>

namespace zev::sim {

class PtyLine {
 public:
  // Opens the pseudo-terminal, and publishes `link` to it unless empty (missing directories
  // are made; only a stale link is replaced). Throws std::runtime_error when either fails.
  explicit PtyLine(const std::string& link);
  ~PtyLine();
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  const std::string& device() const { return device_; }
  // The printer's end, non-blocking; -1 once closed.
  int fd() const { return master_; }
  // Closes the printer's end, as a printer switched off: the device goes away and the host's
  // side sees the hangup. The link stays until remove_link().
  void hang_up();
  void remove_link();

 private:
  void close();
  void publish(const std::string& path);

  int master_ = -1;
  // Keeps the line up while the host has its side closed, and after a hangup keeps the
  // device's number from going to another pseudo-terminal, so that its path stays gone.
  int slave_hold_ = -1;
  std::string device_;
  std::string link_;
};

}  // namespace zev::sim
