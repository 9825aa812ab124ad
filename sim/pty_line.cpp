// SPDX-License-Identifier: MIT
// The pseudo-terminal transport of the virtual printer: opening, the published link, closing.
#include "sim/pty_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace zev::sim {

PtyLine::PtyLine(const std::string& link) {
  try {
    // Every descriptor is closed on exec: a program started by the process that runs the
    // printer must not hold the line up after a hangup or a stop.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) throw std::runtime_error(std::string("posix_openpt: ") + std::strerror(errno));
    char name[128];
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0)
      throw std::runtime_error("cannot set up the pseudo-terminal");
    device_ = name;
    slave_hold_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_hold_ < 0) throw std::runtime_error("cannot open " + device_);
    termios tio{};
    if (tcgetattr(slave_hold_, &tio) == 0) {
      cfmakeraw(&tio);
      cfsetispeed(&tio, B115200);
      cfsetospeed(&tio, B115200);
      tcsetattr(slave_hold_, TCSANOW, &tio);
    }
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (!link.empty()) publish(link);
  } catch (...) {
    close();
    throw;
  }
}

PtyLine::~PtyLine() {
  close();
  remove_link();
}

void PtyLine::publish(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    // Make the missing parent directories, one level at a time.
    const std::string dir = path.substr(0, slash);
    for (size_t at = 1; at <= dir.size(); ++at) {
      if (at != dir.size() && dir[at] != '/') continue;
      const std::string part = dir.substr(0, at);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot make directory " + part + ": " + std::strerror(errno));
    }
  }
  // Only a stale link of an earlier run is replaced; any other file is left alone.
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) throw std::runtime_error(path + " exists and is not a symbolic link");
    unlink(path.c_str());
  }
  if (symlink(device_.c_str(), path.c_str()) != 0)
    throw std::runtime_error("cannot link " + path + ": " + std::strerror(errno));
  link_ = path;
}

void PtyLine::hang_up() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

void PtyLine::close() {
  if (master_ >= 0) ::close(master_);
  if (slave_hold_ >= 0) ::close(slave_hold_);
  master_ = slave_hold_ = -1;
}

void PtyLine::remove_link() {
  if (!link_.empty()) unlink(link_.c_str());
  link_.clear();
}

}  // namespace zev::sim
