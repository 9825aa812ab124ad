// SPDX-License-Identifier: MIT
// The POSIX port's pieces that tests reach: the device-name resolution, and the system
// calls it makes, through a table that fault-injection tests can point at their own
// functions (short writes, EINTR, EIO on the Nth call, an output queue that never empties).
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <string>

namespace zev::platform {
// The path a device name (with its colon) opens; empty when it names none.
std::string resolve_port_path(const std::u16string& name);
}  // namespace zev::platform

namespace zev::platform::posix {

struct SystemCalls {
  int (*open)(const char* path, int flags, ...);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buffer, size_t count);
  ssize_t (*write)(int fd, const void* data, size_t count);
  int (*poll)(struct pollfd* fds, nfds_t count, int timeout_ms);
  int (*ioctl)(int fd, unsigned long request, ...);
  int (*tcdrain)(int fd);
};

// The table in force; restore_system_calls() puts the operating system's back.
SystemCalls& system_calls();
void restore_system_calls();

// Whether a device that the system describes by sysfs_target (the target of the link
// /sys/dev/char/<major>:<minor>) is a printer link: a terminal, or a USB printer.
bool is_printer_link(const std::string& sysfs_target);

}  // namespace zev::platform::posix
