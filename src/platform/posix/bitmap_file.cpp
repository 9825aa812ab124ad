// SPDX-License-Identifier: MIT
// Bitmap files on POSIX: opened by the UTF-8 form of their UTF-16 path, regular files only,
// and read where the reader asks with pread, so that no copy of the whole file is made.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/bitmap.h"

namespace zev::platform {
namespace {

class PosixBitmapFile final : public BitmapFile {
 public:
  PosixBitmapFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~PosixBitmapFile() override { ::close(fd_); }
  PosixBitmapFile(const PosixBitmapFile&) = delete;
  PosixBitmapFile& operator=(const PosixBitmapFile&) = delete;

  uint64_t size() const override { return size_; }

  bool read(uint64_t offset, uint8_t* out, size_t count) override {
    while (count > 0) {
      ssize_t got = ::pread(fd_, out, count, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;  // a failure, or the file became shorter
      out += got, offset += static_cast<uint64_t>(got), count -= static_cast<size_t>(got);
    }
    return true;
  }

 private:
  int fd_;
  uint64_t size_;
};

}  // namespace

std::unique_ptr<BitmapFile> open_bitmap_file(const char16_t* path) {
  std::string name;
  if (!path || !utf16_to_utf8(path, &name) || name.empty()) return nullptr;
  // Opened without waiting, as opening a FIFO would wait for a writer; only a regular file
  // is then kept, so that a device can never block or feed the reader endlessly.
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<BitmapFile> file(new (std::nothrow)
                                       PosixBitmapFile(fd, static_cast<uint64_t>(st.st_size)));
  if (!file) ::close(fd);
  return file;
}

}  // namespace zev::platform
