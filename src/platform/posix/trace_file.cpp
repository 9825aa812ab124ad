// SPDX-License-Identifier: MIT
// Where the trace goes on POSIX: the setting read as a set-uid program may trust it, and the
// trace file opened so that it can only ever be a regular file of the process's own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace zev::platform {

// A set-uid or set-gid process does not take the file from its caller's environment: it
// would append where the caller itself may not write.
const char* trace_setting() { return secure_getenv("ZEV_TRACE"); }

std::FILE* open_trace_file(const char* path) {
  // Only a regular file takes the trace. A link is not followed, so the trace cannot be
  // pointed at another file; a FIFO or a device is not even opened, as opening a FIFO to
  // write waits for a reader and a device would take the trace as its input. A new file is
  // its owner's only, whatever the mask.
  struct stat info;
  if (lstat(path, &info) == 0 && !S_ISREG(info.st_mode)) return nullptr;
  const int fd = open(
      path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  // What was opened is still a regular file (nothing replaced it after the look).
  std::FILE* file = nullptr;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) file = fdopen(fd, "a");
  if (!file) close(fd);
  return file;
}

}  // namespace zev::platform
