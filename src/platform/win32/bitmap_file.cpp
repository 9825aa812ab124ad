// SPDX-License-Identifier: MIT
// Image files on Windows: opened by their UTF-16 path as it stands (CreateFileW; images by
// the UTF-16 form of their UTF-8 one), so that a name in any script loads, regular files
// only, and read where the reader asks.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

#include "platform/bitmap.h"
#include "platform/image.h"
#include "platform/win32/system_words.h"
#include "platform/win32/wide_text.h"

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
    // The file's own position is moved to the offset and read from, rather than the offset
    // given with each read: wine carries out a read with an offset through its server, at
    // some 50 us a call, and one at the position in the program's own process. A reader on
    // another thread has an opening of its own, with its own position.
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN)) return false;
    while (count > 0) {
      const DWORD piece = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
      DWORD got = 0;
      if (!ReadFile(file_, out, piece, &got, nullptr) || got == 0) return false;
      out += got, count -= got;
    }
    return true;
  }

  std::shared_ptr<BitmapFile> for_another_reader() override {
    HANDLE again = ReOpenFile(file_, GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (again == INVALID_HANDLE_VALUE) return nullptr;
    std::shared_ptr<BitmapFile> other(new (std::nothrow) Win32BitmapFile(again, size_));
    if (!other) CloseHandle(again);
    return other;
  }

 private:
  HANDLE file_;
  uint64_t size_;
};

// Opens a file by its UTF-16 path, with the reason of a refusal.
std::unique_ptr<BitmapFile> open_wide(const wchar_t* path, ImageStatus& status) {
  // Shared in every way, as a file is on POSIX: a program that rewrites or removes the file
  // meanwhile is not refused; the reader copes with a file that changes under it.
  HANDLE file =
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A directory does not open without backup semantics: it is refused as access.
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      status.fail(ImageFault::kUnreadable, "it is a directory");
    } else if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
               error == ERROR_INVALID_NAME) {
      status.fail(ImageFault::kMissing, "no such file");
    } else {
      status.fail(ImageFault::kUnreadable, "it cannot be opened: " + system_words(error));
    }
    return nullptr;
  }
  // Only a file on a disk: a device (CON, COM1) or a pipe could block the reader or feed it
  // endlessly.
  LARGE_INTEGER size{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) || size.QuadPart < 0) {
    CloseHandle(file);
    status.fail(ImageFault::kUnreadable, "it is not a regular file");
    return nullptr;
  }
  std::unique_ptr<BitmapFile> bitmap(
      new (std::nothrow) Win32BitmapFile(file, static_cast<uint64_t>(size.QuadPart)));
  if (!bitmap) {
    CloseHandle(file);
    status.fail(ImageFault::kTooLarge, "there is not enough memory to read it");
  }
  return bitmap;
}

}  // namespace

std::string system_words(unsigned long error) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring words = n && text ? std::wstring(text, n) : std::wstring();
  if (text) LocalFree(text);
  while (!words.empty() &&
         (words.back() == L'\r' || words.back() == L'\n' || words.back() == L' ')) {
    words.pop_back();
  }
  char code[32];
  // HRESULTs read as hexadecimal, as Windows writes them.
  std::snprintf(code, sizeof code, error > 0xFFFF ? "error 0x%08lX" : "error %lu", error);
  return words.empty() ? std::string(code) : utf8(words) + " (" + code + ")";
}

std::unique_ptr<BitmapFile> open_image_file(const std::string& path, ImageStatus* status) {
  const std::wstring name = wide(path.c_str());
  if (name.empty()) {
    status->fail(ImageFault::kMissing,
                 path.empty() ? "no such file" : "the file name is not UTF-8");
    return nullptr;
  }
  return open_wide(name.c_str(), *status);
}

std::unique_ptr<BitmapFile> open_bitmap_file(const char16_t* path, ImageStatus* status) {
  if (!path || !*path) return nullptr;
  ImageStatus ignored;
  return open_wide(reinterpret_cast<const wchar_t*>(path), status ? *status : ignored);
}

}  // namespace zev::platform
