// SPDX-License-Identifier: MIT
// Where the trace goes on Windows: ZEV_TRACE as the system holds it, and the trace file opened
// so that it can only ever be a plain file, never a device, a pipe or what a link points to.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/win32/environment.h"
#include "platform/win32/wide_text.h"

namespace zev::platform {

const char* trace_setting() {
  // Read at each call, as the application may change it; each thread keeps its own copy of
  // the value it was handed. There is no set-uid on Windows to distrust the environment for.
  thread_local std::string setting;
  setting = utf8(environment_variable(L"ZEV_TRACE"));
  return setting.c_str();
}

std::FILE* open_trace_file(const char* path) {
  const std::wstring name = wide(path);
  if (name.empty()) return nullptr;
  // A link is opened itself, not what it points to, and then refused with everything else
  // that is not a plain file on a disk: a device (CON, COM1, NUL), a pipe, a directory.
  HANDLE file =
      CreateFileW(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool plain =
      GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
      !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  const int fd =
      plain ? _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_APPEND | _O_WRONLY) : -1;
  if (fd < 0) {
    CloseHandle(file);
    return nullptr;
  }
  std::FILE* out = _fdopen(fd, "a");
  if (!out) _close(fd);  // closes the handle too
  return out;
}

}  // namespace zev::platform
