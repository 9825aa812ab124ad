// SPDX-License-Identifier: MIT
// The file descriptors a test process holds, for tests that check what the virtual printer
// opens: every descriptor it keeps must be closed on exec, so that a program the test starts
// holds none of its lines or sockets open.
#pragma once

#include <dirent.h>
#include <fcntl.h>

#include <cstdlib>
#include <set>

namespace zev::sim::test {

inline std::set<int> open_descriptors() {
  std::set<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  const int own = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != own) fds.insert(fd);
  }
  closedir(dir);
  return fds;
}

// The descriptors opened since `before` that a child process would inherit.
inline std::set<int> inherited_since(const std::set<int>& before) {
  std::set<int> out;
  for (int fd : open_descriptors()) {
    if (before.count(fd) != 0) continue;
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) out.insert(fd);
  }
  return out;
}

}  // namespace zev::sim::test
