// SPDX-License-Identifier: MIT
// Failures as the tool reports them: what was being done, the library's result in words, the
// port descriptor and the device it resolved to, and what to try.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "api.h"

namespace zev::cli {

// The device a port descriptor opens on Linux, found as the library finds it: the variable
// ZEV_PORT_<NAME>, else a name with a '/' as it stands, else COMn as /dev/ttyS(n-1), BSPn and
// BTCn as /dev/rfcomm(n-1), anything else as /dev/<NAME>.
struct PortDevice {
  std::string descriptor;  // as given: "COM1:" or "BTC2:115200"
  std::string name;        // the device name without its colon, "COM1"; empty without one
  std::string variable;    // "ZEV_PORT_COM1"
  std::string path;        // "/dev/ttyS0"
  bool mapped = false;     // the path came from the variable
};

using GetEnv = std::function<const char*(const char*)>;
PortDevice resolve_port(const std::string& descriptor, const GetEnv& getenv);

// Where a message comes from: "text", or "print: line 3: text" inside a job; and the printer.
struct Where {
  std::string prefix;
  PortDevice port;
};

// What was being done when the library failed: opening decides the wording and the advice.
enum class Stage { kOpen, kStatus, kOther };

// Why a device cannot be opened by this process, as an errno value (0 when nothing shows):
// ENOENT, EACCES, ENOTTY for something that is not a character device.
using DeviceCheck = std::function<int(const std::string& path)>;
int device_problem(const std::string& path);

// Prints one failure: "zev: PREFIX: WHAT on DEVICE (PORT): CODE: MEANING" (with the printer
// state after 32), then "zev: PREFIX: try: ..." where there is advice. `what` is what was
// being done ("printing", "status check"); an open failure words it after the result and
// what the device check finds. `state` is GetStat's value, used for 32.
void report_failure(std::ostream& err, const Where& where, Stage stage, const std::string& what,
                    int32_t code, int32_t state, const DeviceCheck& check);

// The failures of one command, worded with where they come from.
class Reporter {
 public:
  Reporter(std::ostream& err, Where where, DeviceCheck check)
      : err_(&err), where_(std::move(where)), check_(std::move(check)) {}

  std::ostream& err() const { return *err_; }
  const Where& where() const { return where_; }
  // "zev: PREFIX: ", for messages of the command's own.
  std::string prefix() const { return "zev: " + where_.prefix + ": "; }
  // A library failure while doing `what`, with the printer's state read for 32. Returns the
  // exit status of a failure.
  int failure(Api& api, const std::string& what, int32_t code, Stage stage = Stage::kOther) const;

 private:
  std::ostream* err_;
  Where where_;
  DeviceCheck check_;
};

}  // namespace zev::cli
