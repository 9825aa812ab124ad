// SPDX-License-Identifier: MIT
// The job loop: poll on the job's input and the side channel, bytes to the printer as they
// come, status checks where the filter says a page ends.
#include "job.h"

#include <cups/backend.h>
#include <cups/sidechannel.h>
#include <poll.h>
#include <unistd.h>
#include <zev.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace zev::cups {
namespace {
constexpr size_t kChunk = 16 * 1024;
constexpr int kCancelLook = 250;  // ms: how often a wait looks at the cancel flag
}  // namespace

Job::Job(Printer& printer, JobSettings settings, const volatile std::sig_atomic_t& cancelled,
         std::FILE* messages)
    : printer_(printer),
      settings_(std::move(settings)),
      cancelled_(cancelled),
      messages_(messages) {}

void Job::say(const std::string& line) {
  std::fprintf(messages_, "%s\n", line.c_str());
  std::fflush(messages_);
}

void Job::say_retry(const std::string& what) {
  for (const std::string& line : report_.not_answered()) say(line);
  // One line, so that it becomes both the printer's and the job's message in CUPS.
  std::string line = "ERROR: The printer on " + settings_.port + " " + what +
                     "; the job stays queued and will be sent again.";
  std::string why = printer_.error_message();
  if (!why.empty()) {
    why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
    if (why.back() != '.' && why.back() != '?') why += '.';
    line += " " + why;
  }
  say(line);
}

int Job::lost() {
  say_retry("stopped answering");
  printer_.close();
  return CUPS_BACKEND_RETRY;
}

Job::Wait Job::wait_until_ready() {
  for (;;) {
    int32_t state = 0;
    int32_t battery = 0;
    if (printer_.status(state, battery) != ZEV_OK) return Wait::kLost;
    for (const std::string& line : report_.checked(state, battery)) say(line);
    if (state == ZEV_STATE_READY) return Wait::kReady;
    for (uint32_t waited = 0; waited < settings_.poll_interval_ms; waited += kCancelLook) {
      if (cancelled_) return Wait::kCancelled;
      ::poll(
          nullptr, 0,
          static_cast<int>(std::min<uint32_t>(kCancelLook, settings_.poll_interval_ms - waited)));
    }
    if (cancelled_) return Wait::kCancelled;
  }
}

bool Job::send(const uint8_t* data, size_t size) { return printer_.print(data, size) == ZEV_OK; }

bool Job::send_waiting_input(int input) {
  uint8_t buffer[kChunk];
  for (;;) {
    pollfd fd{input, POLLIN, 0};
    const int ready = ::poll(&fd, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return true;
    const ssize_t n = ::read(input, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      input_error_ = errno;
      return true;
    }
    if (n == 0) {
      input_ended_ = true;
      return true;
    }
    if (!send(buffer, static_cast<size_t>(n))) return false;
  }
}

bool Job::answer_side_channel(int input) {
  cups_sc_command_t command = CUPS_SC_CMD_NONE;
  cups_sc_status_t status = CUPS_SC_STATUS_NONE;
  char data[2048];
  int length = sizeof data;
  if (cupsSideChannelRead(&command, &status, data, &length, 1.0) != 0) {
    // The filter closed its end: no more requests come.
    settings_.side_channel = false;
    return true;
  }
  bool printer_there = true;
  length = 0;
  switch (command) {
    case CUPS_SC_CMD_DRAIN_OUTPUT: {
      // The filter waits for this answer, so everything it wrote before asking is in the
      // input now: a page has ended.
      printer_there = send_waiting_input(input);
      const Wait wait = printer_there ? wait_until_ready() : Wait::kLost;
      printer_there = wait != Wait::kLost;
      status = wait == Wait::kReady ? CUPS_SC_STATUS_OK : CUPS_SC_STATUS_IO_ERROR;
      if (wait == Wait::kReady) say("PAGE: " + std::to_string(++pages_) + " 1");
      break;
    }
    case CUPS_SC_CMD_GET_BIDI:
      data[0] = static_cast<char>(CUPS_SC_BIDI_NOT_SUPPORTED);
      length = 1;
      status = CUPS_SC_STATUS_OK;
      break;
    case CUPS_SC_CMD_GET_CONNECTED:
      data[0] = static_cast<char>(CUPS_SC_CONNECTED);
      length = 1;
      status = CUPS_SC_STATUS_OK;
      break;
    case CUPS_SC_CMD_GET_STATE: {
      int32_t state = 0;
      int32_t battery = 0;
      if (printer_.status(state, battery) != ZEV_OK) {
        printer_there = false;
        status = CUPS_SC_STATUS_NO_RESPONSE;
        break;
      }
      for (const std::string& line : report_.checked(state, battery)) say(line);
      int bits = state == ZEV_STATE_READY ? CUPS_SC_STATE_ONLINE : CUPS_SC_STATE_OFFLINE;
      if (state & ZEV_STATE_PAPER_END) bits |= CUPS_SC_STATE_MEDIA_EMPTY;
      if (state & ~ZEV_STATE_PAPER_END) bits |= CUPS_SC_STATE_ERROR;
      data[0] = static_cast<char>(bits);
      length = 1;
      status = CUPS_SC_STATUS_OK;
      break;
    }
    default:
      status = CUPS_SC_STATUS_NOT_IMPLEMENTED;
  }
  cupsSideChannelWrite(command, status, data, length, 1.0);
  return printer_there;
}

int Job::run(int input) {
  say("STATE: +connecting-to-device");
  const int32_t opened = printer_.open(settings_.port, settings_.timeout_ms);
  say("STATE: -connecting-to-device");
  if (opened != ZEV_OK) {
    say_retry("did not open");
    return CUPS_BACKEND_RETRY;
  }
  const auto finish = [this](Wait wait) -> int {
    if (wait == Wait::kLost) return lost();
    printer_.close();
    return CUPS_BACKEND_OK;  // cancelled: CUPS has ended the job itself
  };
  if (const Wait wait = wait_until_ready(); wait != Wait::kReady) return finish(wait);

  uint8_t buffer[kChunk];
  while (!input_ended_ && input_error_ == 0) {
    if (cancelled_) return finish(Wait::kCancelled);
    pollfd fds[2] = {{input, POLLIN, 0}, {CUPS_SC_FD, POLLIN, 0}};
    const int count = settings_.side_channel ? 2 : 1;
    const int ready = ::poll(fds, count, kCancelLook);
    if (ready < 0 && errno != EINTR) {
      input_error_ = errno;
      break;
    }
    if (ready <= 0) continue;
    if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      if (!answer_side_channel(input)) return lost();
      if (cancelled_) return finish(Wait::kCancelled);
      continue;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::read(input, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        input_error_ = errno;
      } else if (n == 0) {
        input_ended_ = true;
      } else if (!send(buffer, static_cast<size_t>(n))) {
        return lost();
      }
    }
  }
  if (input_error_ != 0) {
    say(std::string("ERROR: The job's data could not be read: ") + std::strerror(input_error_));
    printer_.close();
    return CUPS_BACKEND_FAILED;
  }
  // The job is done only once the printer has answered after its last byte.
  if (const Wait wait = wait_until_ready(); wait != Wait::kReady) return finish(wait);
  printer_.close();
  return CUPS_BACKEND_OK;
}

}  // namespace zev::cups
