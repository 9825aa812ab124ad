// The trace function: silent unless ZEV_TRACE names stderr or a file to append to.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/platform.h"

namespace zev::platform {

void trace(const char* format, ...) {
  const char* target = std::getenv("ZEV_TRACE");
  if (!target || !*target) return;
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  FILE* out = std::strcmp(target, "stderr") == 0 ? stderr : std::fopen(target, "a");
  if (!out) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(out, format, args);
  va_end(args);
  std::fputc('\n', out);
  if (out != stderr) std::fclose(out);
}

}  // namespace zev::platform
