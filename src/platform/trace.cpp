// SPDX-License-Identifier: MIT
// The trace function, the same on every operating system: silent unless ZEV_TRACE names
// stderr or a file to append one line to per call.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/platform.h"

namespace zev::platform {

// Defined by the per-OS trace file: ZEV_TRACE as the process may trust it (not at all where
// it runs with privileges its caller does not have), and the trace file it names opened for
// appending, null unless that is a regular file the process may append to.
const char* trace_setting();
std::FILE* open_trace_file(const char* path);

void trace(const char* format, ...) {
  const char* target = trace_setting();
  if (!target || !*target) return;
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  const bool to_stderr = std::strcmp(target, "stderr") == 0;
  std::FILE* out = to_stderr ? stderr : open_trace_file(target);
  if (!out) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(out, format, args);
  va_end(args);
  std::fputc('\n', out);
  if (!to_stderr) std::fclose(out);
}

}  // namespace zev::platform
