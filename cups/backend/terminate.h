// SPDX-License-Identifier: MIT
// What the backend and the filter do first: SIGPIPE ignored (a peer that exits makes writes
// fail instead of ending the program), and SIGTERM, which CUPS sends to cancel a job, raising
// a flag that the program's loops look at.
#pragma once

#include <csignal>

namespace zev::cups {

inline volatile std::sig_atomic_t g_cancelled = 0;

inline void catch_termination() {
  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction terminate = {};
  terminate.sa_handler = [](int) { g_cancelled = 1; };
  sigaction(SIGTERM, &terminate, nullptr);
}

}  // namespace zev::cups
