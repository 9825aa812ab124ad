// SPDX-License-Identifier: MIT
// zev: the CUPS backend for the mobile receipt printer on a serial or Bluetooth serial port.
// Without arguments it lists the ports it sees (lpinfo -v); with a job it prints it to the
// port its device URI names (zev:/COM1, zev:/BTC1, zev:/dev/ttyUSB0).
#include <cups/backend.h>
#include <cups/sidechannel.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device_uri.h"
#include "discovery.h"
#include "job.h"
#include "printer.h"
#include "terminate.h"

int main(int argc, char* argv[]) {
  zev::cups::catch_termination();

  if (argc == 1) {
    for (const zev::cups::Device& device : zev::cups::serial_devices("/")) {
      cupsBackendReport("serial", device.uri.c_str(), "Unknown", device.info.c_str(), "", "");
    }
    return CUPS_BACKEND_OK;
  }
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
    return CUPS_BACKEND_FAILED;
  }

  const char* uri = cupsBackendDeviceURI(argv);
  const zev::cups::PortResult port = zev::cups::port_from_uri(uri ? uri : "");
  if (!port.port) {
    // The queue cannot print until its URI is mended: it is stopped, the job kept.
    std::fprintf(stderr, "ERROR: The device URI %s cannot be used: %s.\n", uri ? uri : "(none)",
                 port.error.c_str());
    return CUPS_BACKEND_STOP;
  }

  int input = 0;
  int copies = 1;
  if (argc == 7) {
    input = open(argv[6], O_RDONLY | O_CLOEXEC);
    if (input < 0) {
      std::fprintf(stderr, "ERROR: Unable to open the print file %s: %s\n", argv[6],
                   std::strerror(errno));
      return CUPS_BACKEND_FAILED;
    }
    // A file given by name is printed as many times as asked; filtered jobs come on the
    // standard input with their copies made.
    copies = std::max(1, std::atoi(argv[4]));
  }

  zev::cups::JobSettings settings;
  settings.port = *port.port;
  settings.side_channel = fcntl(CUPS_SC_FD, F_GETFD) != -1;
  zev::cups::ZevPrinter printer;
  int result = CUPS_BACKEND_OK;
  for (int copy = 0; copy < copies && result == CUPS_BACKEND_OK && !zev::cups::g_cancelled;
       ++copy) {
    if (copy > 0 && lseek(input, 0, SEEK_SET) != 0) break;
    zev::cups::Job job(printer, settings, zev::cups::g_cancelled, stderr);
    result = job.run(input);
  }
  if (input != 0) close(input);
  return result;
}
