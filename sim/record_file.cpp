// SPDX-License-Identifier: MIT
// Record files are opened without following a link and without blocking, and only a regular
// file is emptied, so the printer never truncates or hangs on what someone put at the path.
#include "sim/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zev::sim {

FILE* open_record_file(const std::string& path, std::string& why) {
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) {
    why = errno == ELOOP ? path + " is a symbolic link" : path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    why = path + " is not a regular file";
    return nullptr;
  }
  // Emptied only now that it is known to be a regular file; then written in blocking mode.
  if (ftruncate(fd, 0) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    why = path + ": " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  FILE* f = fdopen(fd, "w");
  if (f == nullptr) {
    why = path + ": " + std::strerror(errno);
    ::close(fd);
  }
  return f;
}

}  // namespace zev::sim
