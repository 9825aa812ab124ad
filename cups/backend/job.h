// SPDX-License-Identifier: MIT
// One print job through the backend: open the printer, wait until it is ready, copy the job's
// bytes to it, check it again at each page end that the filter marks on the side channel and
// once more after the last byte. The result is the backend's exit code (cups/backend.h).
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>

#include "printer.h"
#include "status_report.h"

namespace zev::cups {

struct JobSettings {
  std::string port;                  // the library's port descriptor
  uint32_t timeout_ms = 1000;        // the library's read time-out
  uint32_t poll_interval_ms = 2000;  // between status checks while the printer is not ready
  bool side_channel = false;         // CUPS's side channel (descriptor 4) is there
};

class Job {
 public:
  Job(Printer& printer, JobSettings settings, const volatile std::sig_atomic_t& cancelled,
      std::FILE* messages);

  // Prints what comes from `input` until its end: CUPS_BACKEND_OK once the printer has taken
  // every byte and answered after it, CUPS_BACKEND_RETRY when it could not be opened or went
  // away (the job stays queued), CUPS_BACKEND_FAILED when the input could not be read.
  int run(int input);

 private:
  enum class Wait { kReady, kLost, kCancelled };
  Wait wait_until_ready();
  bool send(const uint8_t* data, size_t size);
  // Reads and sends what the input holds now; false when the printer did not take it.
  bool send_waiting_input(int input);
  // Answers one side-channel request; false when the printer went away meanwhile.
  bool answer_side_channel(int input);
  void say(const std::string& line);
  // Says that the job goes back to CUPS, because the printer `what` ("did not open"), with the
  // library's words for why.
  void say_retry(const std::string& what);
  int lost();

  Printer& printer_;
  JobSettings settings_;
  const volatile std::sig_atomic_t& cancelled_;
  std::FILE* messages_;
  StatusReport report_;
  bool input_ended_ = false;
  int input_error_ = 0;  // errno of a failed read of the input
  int pages_ = 0;
};

}  // namespace zev::cups
