// SPDX-License-Identifier: MIT
// The POSIX port: resolves a Windows-style device name to a path, opens it, configures a
// serial line with termios, and carries out the read time-outs with poll.
#include "platform/posix/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/utf8.h"

namespace zev::platform {
namespace posix {
namespace {

int system_open(const char* path, int flags, ...) { return ::open(path, flags); }

// The port's requests all take a pointer.
int system_ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  return ::ioctl(fd, request, argument);
}

SystemCalls os_calls() {
  return SystemCalls{system_open, ::close, ::read, ::write, ::poll, system_ioctl, ::tcdrain};
}

SystemCalls g_calls = os_calls();

}  // namespace

SystemCalls& system_calls() { return g_calls; }
void restore_system_calls() { g_calls = os_calls(); }

// The target names the device's class and the device: ".../tty/ttyUSB0", ".../usbmisc/lp0".
bool is_printer_link(const std::string& sysfs_target) {
  const size_t slash = sysfs_target.rfind('/');
  if (slash == std::string::npos || slash == 0) return false;
  const std::string name = sysfs_target.substr(slash + 1);
  const size_t class_start = sysfs_target.rfind('/', slash - 1) + 1;
  const std::string device_class = sysfs_target.substr(class_start, slash - class_start);
  // A USB printer's driver reads the printer's replies as a terminal would; the class holds
  // other USB devices too, told apart by their names.
  return device_class == "tty" || (device_class == "usbmisc" && name.rfind("lp", 0) == 0);
}

}  // namespace posix

namespace {

using Clock = std::chrono::steady_clock;
using posix::system_calls;

// The device name without its colon, as UTF-8. Device names are ASCII in practice; other
// characters are encoded so that a name can still name a path.
std::string device_name(const std::u16string& name) {
  std::u16string_view bare = name;
  if (!bare.empty() && bare.back() == u':') bare.remove_suffix(1);
  if (bare.find(u'\0') != std::u16string_view::npos) return {};  // a NUL cannot name a path
  return utf8_from_utf16(bare);
}

// "COM3" with prefix "COM" gives 3; 0 when the rest is not a positive decimal number.
unsigned long family_number(const std::string& name, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (name.size() <= n || name.compare(0, n, prefix) != 0) return 0;
  unsigned long value = 0;
  for (size_t i = n; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9' || value > 100000) return 0;
    value = value * 10 + static_cast<unsigned long>(name[i] - '0');
  }
  return value;
}

}  // namespace

// The path a device name opens: ZEV_PORT_<NAME> when set, a name with a '/' as it stands,
// COMn as /dev/ttyS(n-1), BSPn and BTCn as /dev/rfcomm(n-1), anything else as /dev/<NAME>.
std::string resolve_port_path(const std::u16string& name) {
  std::string bare = device_name(name);
  if (bare.empty()) return {};
  if (const char* mapped = std::getenv(("ZEV_PORT_" + bare).c_str()); mapped && *mapped) {
    return mapped;
  }
  if (bare.find('/') != std::string::npos) return bare;
  if (unsigned long n = family_number(bare, "COM")) return "/dev/ttyS" + std::to_string(n - 1);
  for (const char* bt : {"BSP", "BTC"}) {
    if (unsigned long n = family_number(bare, bt)) return "/dev/rfcomm" + std::to_string(n - 1);
  }
  return "/dev/" + bare;
}

namespace {

speed_t speed_constant(uint32_t baud, bool* known) {
  *known = true;
  switch (baud) {
    case 110:
      return B110;
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    default:
      *known = false;
      return B57600;
  }
}

class PosixPort final : public Port {
 public:
  PosixPort(int fd, int wake_read, int wake_write)
      : fd_(fd), wake_read_(wake_read), wake_write_(wake_write) {}

  ~PosixPort() override {
    system_calls().close(fd_);
    ::close(wake_read_);
    ::close(wake_write_);
  }

  bool read_settings() override { return tcgetattr(fd_, &tio_) == 0; }

  bool apply_settings(const LineSettings& s) override {
    termios tio = tio_;
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= CREAD | CLOCAL;
    switch (s.byte_size) {
      case 5:
        tio.c_cflag |= CS5;
        break;
      case 6:
        tio.c_cflag |= CS6;
        break;
      case 7:
        tio.c_cflag |= CS7;
        break;
      default:
        tio.c_cflag |= CS8;
        break;
    }
    if (s.parity == 1) tio.c_cflag |= PARENB | PARODD;
    if (s.parity == 2) tio.c_cflag |= PARENB;
    if (s.stop_bits != 0) tio.c_cflag |= CSTOPB;
    if (s.cts_flow) tio.c_cflag |= CRTSCTS;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    bool known = false;
    speed_t speed = speed_constant(s.baud_rate, &known);
    if (known) {
      cfsetispeed(&tio, speed);
      cfsetospeed(&tio, speed);
    }
    // The line goes raw even when the speed is one the system cannot set, so that the
    // protocol still works at the speed the line has; the failure is still reported.
    bool applied = tcsetattr(fd_, TCSANOW, &tio) == 0;
    if (s.dsr_flow) {
      int dtr = TIOCM_DTR | TIOCM_RTS;
      ioctl(fd_, TIOCMBIS, &dtr);  // not every device has modem lines
    }
    return applied && known;
  }

  bool apply_timeouts(const Timeouts& t) override {
    timeouts_ = t;
    return true;
  }

  void purge() override { tcflush(fd_, TCIOFLUSH); }

  void discard_input() override { tcflush(fd_, TCIFLUSH); }

  size_t write(const uint8_t* data, size_t count) override {
    size_t sent = 0;
    const auto deadline = Clock::now() + total(timeouts_.write_total_multiplier,
                                               timeouts_.write_total_constant, count);
    while (sent < count && !cancelled()) {
      ssize_t n = system_calls().write(fd_, data + sent, count - sent);
      if (n > 0) {
        sent += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        last_error_ = errno;
        break;
      }
      // The line does not take more now (flow control): wait until it does, time runs out,
      // or the port is cancelled.
      int wait = remaining_ms(deadline);
      if (wait <= 0) break;
      pollfd fds[2] = {{fd_, POLLOUT, 0}, {wake_read_, POLLIN, 0}};
      int r = system_calls().poll(fds, 2, wait);
      if (r < 0 && errno != EINTR) {
        last_error_ = errno;
        break;
      }
      if (r > 0 && fds[1].revents) break;  // cancelled
      if (r > 0 && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) {
        last_error_ = EIO;  // the line hung up or failed
        break;
      }
    }
    return sent;
  }

  size_t drain() override {
    int queued = 0;
    if (system_calls().ioctl(fd_, TIOCOUTQ, &queued) != 0) return failed_drain();
    const auto deadline =
        Clock::now() + total(timeouts_.write_total_multiplier, timeouts_.write_total_constant,
                             static_cast<size_t>(queued));
    while (queued > 0) {
      const int left = remaining_ms(deadline);
      if (left <= 0) return static_cast<size_t>(queued);
      // Looks again after about the time the queue takes at 115200 bit/s (11.5 bytes a
      // millisecond), so the last look comes soon after the line has taken the last byte. A
      // signal only makes it look sooner; a cancel ends the wait.
      const int step = std::min({std::max(queued / 12, 1), kDrainStepMax, left});
      if (!pause(static_cast<uint32_t>(step))) return static_cast<size_t>(queued);
      if (system_calls().ioctl(fd_, TIOCOUTQ, &queued) != 0) return failed_drain();
    }
    // The queue is empty; the last bytes may still be in the device's own buffer, a wait
    // that its driver bounds by the time that buffer takes.
    while (system_calls().tcdrain(fd_) != 0) {
      if (errno != EINTR) return failed_drain();
      if (remaining_ms(deadline) <= 0) break;
    }
    return 0;
  }

  size_t read(uint8_t* buffer, size_t count) override {
    if (count == 0) return 0;
    size_t got = 0;
    // Both limits are points on the monotonic clock, the total one from the attempt's start
    // and the gap from the last byte, so a signal that interrupts the wait moves neither.
    const auto deadline =
        Clock::now() + total(timeouts_.read_total_multiplier, timeouts_.read_total_constant, count);
    auto gap_deadline = deadline;
    while (got < count) {
      if (cancelled()) break;
      const int wait = remaining_ms(std::min(deadline, gap_deadline));
      if (wait <= 0) break;
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
      int r = system_calls().poll(fds, 2, wait);
      if (r < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (r == 0) continue;       // the limits decide
      if (fds[1].revents) break;  // cancelled
      if (fds[0].revents & POLLNVAL) break;
      ssize_t n = system_calls().read(fd_, buffer + got, count - got);
      if (n > 0) {
        got += static_cast<size_t>(n);
        if (timeouts_.read_interval > 0) {
          gap_deadline = Clock::now() + std::chrono::milliseconds(timeouts_.read_interval);
        }
      } else if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
        continue;
      } else {
        // Hung up (EIO on a pseudo-terminal whose other end closed) or failed.
        last_error_ = n < 0 ? errno : EIO;
        break;
      }
    }
    return got;
  }

  bool pause(uint32_t ms) override {
    // On the monotonic clock, as the reads are: a signal that interrupts the wait moves
    // nothing, and the byte that cancel() writes to the wake-up pipe ends it.
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!cancelled()) {
      const int wait = remaining_ms(until);
      if (wait <= 0) return true;
      pollfd wake{wake_read_, POLLIN, 0};
      if (system_calls().poll(&wake, 1, wait) > 0 && wake.revents) break;
    }
    return false;
  }

  void cancel() override {
    cancelled_.store(true, std::memory_order_release);
    const uint8_t one = 1;
    ssize_t ignored = ::write(wake_write_, &one, 1);
    (void)ignored;
  }

  void resume() override {
    uint8_t drain[64];
    while (::read(wake_read_, drain, sizeof drain) > 0) {
    }
    cancelled_.store(false, std::memory_order_release);
  }

  int last_error() const override { return last_error_.load(std::memory_order_relaxed); }

 private:
  static Clock::duration total(uint32_t multiplier, uint32_t constant, size_t count) {
    uint64_t ms = static_cast<uint64_t>(multiplier) * count + constant;
    return std::chrono::milliseconds(ms);
  }

  static constexpr int kDrainStepMax = 20;  // ms between two looks at the output queue

  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

  // A device that has no output queue to wait on (not a terminal) counts as drained; one
  // that fails (hung up) vouches for nothing.
  static size_t failed_drain() { return errno == ENOTTY || errno == EINVAL ? 0 : SIZE_MAX; }

  // Whole milliseconds until deadline, rounded up so that a wait never ends before it.
  static int remaining_ms(Clock::time_point deadline) {
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
  }

  int fd_;
  int wake_read_;
  int wake_write_;
  termios tio_{};
  Timeouts timeouts_ = kUnconfiguredTimeouts;
  std::atomic<bool> cancelled_{false};
  std::atomic<int> last_error_{0};
};

}  // namespace

namespace {

// What the system says of a character device before it is opened: a printer link, not one,
// or nothing (no description, as for pseudo-terminal slaves or without sysfs).
enum class Described { kLink, kNotALink, kUnknown };

Described describe_device(dev_t device) {
  const std::string node =
      "/sys/dev/char/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
  char target[512];
  const ssize_t n = readlink(node.c_str(), target, sizeof target - 1);
  if (n <= 0) return Described::kUnknown;
  target[n] = 0;
  return posix::is_printer_link(target) ? Described::kLink : Described::kNotALink;
}

}  // namespace

namespace {

// What stands at a path instead of a character device.
const char* kind_of(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a pipe (FIFO)";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISBLK(mode)) return "a block device (a disk)";
  return "not a character device";
}

// The process that holds the flock of the device node, from /proc/locks: "process 1234
// (name)"; empty when it is not listed (no /proc, or a lock of another kind).
std::string lock_holder(const struct stat& node) {
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (!locks) return {};
  char line[256];
  std::string holder;
  while (holder.empty() && std::fgets(line, sizeof line, locks)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 00:19:5 0 EOF"; blocked waiters have "->" after the id.
    char kind[16] = {}, mode[16] = {}, access[16] = {};
    long pid = 0;
    unsigned int major_id = 0, minor_id = 0;
    unsigned long inode = 0;
    if (std::sscanf(line, "%*d: %15s %15s %15s %ld %x:%x:%lu", kind, mode, access, &pid, &major_id,
                    &minor_id, &inode) != 7) {
      continue;
    }
    if (std::strcmp(kind, "FLOCK") != 0 || major_id != major(node.st_dev) ||
        minor_id != minor(node.st_dev) || inode != node.st_ino) {
      continue;
    }
    holder = "process " + std::to_string(pid);
    char name[64] = {};
    const std::string comm = "/proc/" + std::to_string(pid) + "/comm";
    if (std::FILE* f = std::fopen(comm.c_str(), "re")) {
      if (std::fgets(name, sizeof name, f)) {
        name[std::strcspn(name, "\n")] = 0;
        holder += std::string(" (") + name + ")";
      }
      std::fclose(f);
    }
  }
  std::fclose(locks);
  return holder;
}

OpenProblem problem_of(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return OpenProblem::kMissing;
    case EACCES:
    case EPERM:
      return OpenProblem::kNoPermission;
    case EBUSY:
      return OpenProblem::kBusy;
    default:
      return OpenProblem::kFailed;
  }
}

std::shared_ptr<Port> refuse(OpenFailure* failure, OpenProblem problem, int error,
                             std::string what = {}) {
  failure->problem = problem;
  failure->system_error = error;
  failure->what = std::move(what);
  return nullptr;
}

}  // namespace

std::shared_ptr<Port> open_system_port(const std::u16string& name, bool serial,
                                       OpenFailure* failure) {
  (void)serial;  // configuration is the caller's; the opener only resolves and opens
  std::string path = resolve_port_path(name);
  if (path.empty()) return refuse(failure, OpenProblem::kNoName, 0);
  // A printer link is a terminal (a serial line, a USB or Bluetooth serial port, a
  // pseudo-terminal) or a USB printer. Anything else would take the handshake's bytes over
  // its contents, a disk or a file, so it is refused; what is no character device is not
  // even opened, nor is a character device that the system describes as something else.
  struct stat before;
  if (stat(path.c_str(), &before) != 0) return refuse(failure, problem_of(errno), errno);
  if (!S_ISCHR(before.st_mode)) {
    return refuse(failure, OpenProblem::kNotADevice, 0, kind_of(before.st_mode));
  }
  const Described described = describe_device(before.st_rdev);
  if (described == Described::kNotALink) {
    return refuse(failure, OpenProblem::kNotASerialLine, ENOTTY);
  }
  int fd = system_calls().open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return refuse(failure, problem_of(errno), errno);
  // The device opened is the one looked at, and without a description it is a terminal.
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode) || info.st_rdev != before.st_rdev ||
      (described == Described::kUnknown && !isatty(fd))) {
    system_calls().close(fd);
    return refuse(failure, OpenProblem::kNotASerialLine, ENOTTY);
  }
  // The port is not shared: a second open of the same device fails, as one printer link
  // cannot serve two masters.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    system_calls().close(fd);
    return refuse(failure, OpenProblem::kBusy, error, lock_holder(before));
  }
  int wake[2];
  if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    const int error = errno;
    system_calls().close(fd);
    return refuse(failure, OpenProblem::kFailed, error);
  }
  return std::make_shared<PosixPort>(fd, wake[0], wake[1]);
}

std::string port_device_path(const std::u16string& name) { return resolve_port_path(name); }

std::string device_key(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode)) {
    return "device " + std::to_string(major(info.st_rdev)) + ":" +
           std::to_string(minor(info.st_rdev));
  }
  return path;
}

namespace {
// strerror_r is either the GNU one, which returns the text, or the XSI one, which fills the
// buffer and returns a status.
[[maybe_unused]] const char* error_text(const char* result, const char*) { return result; }
[[maybe_unused]] const char* error_text(int, const char* buffer) { return buffer; }
}  // namespace

std::string system_error_text(int error) {
  char buffer[256] = {};
  return error_text(strerror_r(error, buffer, sizeof buffer), buffer);
}

}  // namespace zev::platform
