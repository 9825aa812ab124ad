// SPDX-License-Identifier: MIT
// The wording of failures and the advice that goes with them.
#include "report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "results.h"
#include "tool.h"

namespace zev::cli {
namespace {

// "COM3" with prefix "COM" gives 3; 0 when the rest is not a positive decimal number.
unsigned long family_number(const std::string& name, const std::string& prefix) {
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return 0;
  unsigned long value = 0;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9' || value > 100000) return 0;
    value = value * 10 + static_cast<unsigned long>(name[i] - '0');
  }
  return value;
}

std::string advice(const Where& where, Stage stage, int32_t code, int32_t state, int problem) {
  const PortDevice& port = where.port;
  // A name with a '/' is a path already; other names can be mapped to a device.
  const bool mappable = port.name.find('/') == std::string::npos;
  const std::string elsewhere =
      mappable
          ? "set " + port.variable + "=DEVICE to the printer's device, or name its port with --port"
          : "name the printer's port with --port";
  if (stage == Stage::kOpen) {
    if (port.name.empty()) return "write the port with its colon, e.g. --port COM1:";
    if (code == 101 && problem == EACCES) {
      return "ask for read and write access to " + port.path +
             " (on Debian, membership of its group, often dialout)";
    }
    if (code == 101 && problem == ENOENT) return elsewhere;
    if (code == 101)
      return "check that " + port.path + " is the printer's serial device, or " + elsewhere;
    if (code == 301)
      return "is the printer switched on, charged and connected? If it is, " + elsewhere;
    if (code == 300) return "check the cable or the Bluetooth link";
    return "";
  }
  switch (code) {
    case 8:
      return "the card reader is armed: let a card be read, or run 'zev card'";
    case 32:
      if (state > 0 && state != 8 && state != 32 && state != 64) {
        std::string what;
        if (state & 2) what = "close the cover";
        if (state & 1) what += std::string(what.empty() ? "" : ", ") + "load paper";
        if (state & 128)
          what += std::string(what.empty() ? "" : ", ") + "switch the printer off and on";
        if (!what.empty()) return what + ", then run the command again";
      }
      return "run 'zev status' to see the printer's state";
    case 300:
      return "check the cable or the Bluetooth link, then run 'zev status'";
    case 301:
      return stage == Stage::kStatus ? "is the printer switched on and connected?"
                                     : "run 'zev status' to see whether the printer answers";
    case 500:
      return "check the data against the symbology's rules ('zev barcode --help')";
    default:
      return "";
  }
}

}  // namespace

PortDevice resolve_port(const std::string& descriptor, const GetEnv& getenv) {
  PortDevice port;
  port.descriptor = descriptor;
  const size_t colon = descriptor.find(':');
  if (colon == std::string::npos) return port;
  port.name = descriptor.substr(0, colon);
  port.variable = "ZEV_PORT_" + port.name;
  if (const char* mapped = getenv(port.variable.c_str()); mapped && *mapped) {
    port.path = mapped;
    port.mapped = true;
  } else if (port.name.find('/') != std::string::npos) {
    port.path = port.name;
  } else if (unsigned long n = family_number(port.name, "COM")) {
    port.path = "/dev/ttyS" + std::to_string(n - 1);
  } else if (unsigned long bt =
                 std::max(family_number(port.name, "BSP"), family_number(port.name, "BTC"))) {
    port.path = "/dev/rfcomm" + std::to_string(bt - 1);
  } else {
    port.path = "/dev/" + port.name;
  }
  return port;
}

int device_problem(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  if (::access(path.c_str(), R_OK | W_OK) != 0) return errno;
  return S_ISCHR(st.st_mode) ? 0 : ENOTTY;
}

void report_failure(std::ostream& err, const Where& where, Stage stage, const std::string& what,
                    int32_t code, int32_t state, const DeviceCheck& check) {
  const PortDevice& port = where.port;
  const std::string device = port.name.empty()
                                 ? "port " + port.descriptor + " (no device name before a colon)"
                                 : port.path + " (" + port.descriptor + ")";
  int problem = 0;
  std::string doing = what;
  if (stage == Stage::kOpen) {
    if (code == 101 && !port.name.empty() && check) problem = check(port.path);
    if (port.name.empty()) {
      doing = "cannot open the printer:";
    } else if (code == 301) {
      doing = "no printer answered on";
    } else if (problem == ENOENT) {
      doing = "cannot open the printer: there is no";
    } else if (problem == EACCES) {
      doing = "cannot open the printer: no permission to open";
    } else if (problem == ENOTTY) {
      doing = "cannot open the printer: not a serial device:";
    } else {
      doing = "cannot open the printer on";
    }
  } else {
    doing += " on";
  }
  const std::string prefix = "zev: " + where.prefix + ": ";
  err << prefix << doing << " " << device << ": " << failure_text(code, code == 32 ? state : -1)
      << "\n";
  const std::string hint = advice(where, stage, code, state, problem);
  if (!hint.empty()) err << prefix << "try: " << hint << "\n";
}

int Reporter::failure(Api& api, const std::string& what, int32_t code, Stage stage) const {
  report_failure(*err_, where_, stage, what, code, code == 32 ? api.GetStat() : -1, check_);
  return kExitFailed;
}

}  // namespace zev::cli
