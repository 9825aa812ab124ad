// SPDX-License-Identifier: MIT
// Image files on POSIX: opened by their UTF-8 path (bitmaps by the UTF-8 form of their UTF-16
// one), regular files only, and read where the reader asks with pread, so that no copy of
// the whole file is made.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <system_error>

#include "platform/bitmap.h"
#include "platform/image.h"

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

std::unique_ptr<BitmapFile> open_image_file(const std::string& path, ImageStatus* status) {
  ImageStatus& out = *status;
  // Opened without waiting, as opening a FIFO would wait for a writer; only a regular file
  // is then kept, so that a device can never block or feed the reader endlessly.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    const bool missing = error == ENOENT || error == ENOTDIR;
    out.fail(missing ? ImageFault::kMissing : ImageFault::kUnreadable,
             missing ? "no such file"
                     : "it cannot be opened: " + std::generic_category().message(error));
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    out.fail(ImageFault::kUnreadable,
             S_ISDIR(st.st_mode) ? "it is a directory" : "it is not a regular file");
    return nullptr;
  }
  std::unique_ptr<BitmapFile> file(new (std::nothrow)
                                       PosixBitmapFile(fd, static_cast<uint64_t>(st.st_size)));
  if (!file) {
    ::close(fd);
    out.fail(ImageFault::kTooLarge, "there is not enough memory to read it");
  }
  return file;
}

std::unique_ptr<BitmapFile> open_bitmap_file(const char16_t* path, ImageStatus* status) {
  std::string name;
  if (!path || !utf16_to_utf8(path, &name)) return nullptr;
  ImageStatus ignored;
  return open_image_file(name, status ? status : &ignored);
}

}  // namespace zev::platform
