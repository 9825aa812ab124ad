// SPDX-License-Identifier: MIT
// Bitmap files on Windows: opened by their UTF-16 path as it stands (CreateFileW), so that a
// name in any script loads, regular files only, and read where the reader asks.
#include <windows.h>

#include <algorithm>
#include <new>

#include "platform/bitmap.h"

namespace zev::platform {
namespace {

class Win32BitmapFile final : public BitmapFile {
 public:
  Win32BitmapFile(HANDLE file, uint64_t size) : file_(file), size_(size) {}
  ~Win32BitmapFile() override { CloseHandle(file_); }
  Win32BitmapFile(const Win32BitmapFile&) = delete;
  Win32BitmapFile& operator=(const Win32BitmapFile&) = delete;

  uint64_t size() const override { return size_; }

  bool read(uint64_t offset, uint8_t* out, size_t count) override {
    while (count > 0) {
      // The offset goes with each read, as pread's does.
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      const DWORD piece = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
      DWORD got = 0;
      if (!ReadFile(file_, out, piece, &got, &at) || got == 0) return false;
      out += got, offset += got, count -= got;
    }
    return true;
  }

 private:
  HANDLE file_;
  uint64_t size_;
};

}  // namespace

std::unique_ptr<BitmapFile> open_bitmap_file(const char16_t* path) {
  if (!path || !*path) return nullptr;
  // Shared in every way, as a file is on POSIX: a program that rewrites or removes the file
  // meanwhile is not refused; the reader copes with a file that changes under it.
  HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(path), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  // Only a file on a disk: a device (CON, COM1) or a pipe could block the reader or feed it
  // endlessly. A directory does not open without backup semantics.
  LARGE_INTEGER size{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) || size.QuadPart < 0) {
    CloseHandle(file);
    return nullptr;
  }
  std::unique_ptr<BitmapFile> bitmap(
      new (std::nothrow) Win32BitmapFile(file, static_cast<uint64_t>(size.QuadPart)));
  if (!bitmap) CloseHandle(file);
  return bitmap;
}

}  // namespace zev::platform
