// SPDX-License-Identifier: MIT
// The words of a failure: one line that says what failed, the device the port name opened (or
// would open), the system's error, and what to try. The only place that explains failures;
// every client shows these lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace zev {

// A port as the messages name it.
struct PortNames {
  std::string descriptor;  // as given, "COM1:" or "BTC2:115200" (UTF-8)
  std::string name;        // the device name without its colon, "COM1"; empty without one
  std::string path;        // the device path it resolves to, "/dev/ttyS0"; empty for none
};
PortNames port_names(std::u16string_view descriptor);

// Why an open failed, as the open found it.
struct OpenFailureReport {
  int32_t result = 0;             // 101, 102, 300 or 301
  platform::OpenFailure failure;  // why the device did not open (101, 102)
  const char* refused = nullptr;  // a serial line's configuration that was refused (101)
  std::string handshake;          // what the handshake found (300, 301)
  int system_error = 0;           // the port's error of a failed handshake write
  std::string holder;             // who in this process holds the port (102)
};

std::string open_failure_message(const PortNames& port, const OpenFailureReport& report);

// A failed call on an open printer: doing is what the call did ("printing text"), state the
// printer state after it, system_error the port's last error where the call sent or read, and
// detail what the operation found, in its own words (it stands for the result's meaning; empty
// for none).
std::string call_failure_message(const PortNames& port, std::string_view doing, int32_t result,
                                 int32_t state, int system_error, std::string_view detail = {});

// A call of a handle's card handler refused while the printer's own thread waits for the
// worker that runs the handler.
std::string handler_refusal_message(const PortNames& port, std::string_view doing);

// A failed call that needs no printer (an image's check, a ditherer): what the operation
// found, in its words, and what to try.
std::string failure_without_printer(int32_t result, std::string_view detail);

// The words of a printer state: "ready", "cover open, paper end", ...
std::string describe_state(int32_t state);

}  // namespace zev
