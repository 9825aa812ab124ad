// SPDX-License-Identifier: MIT
// The peak memory of a piece of work: Linux's peak resident size, reset before it starts.
#include "support/peak_memory.h"

#include "support/sanitized.h"

#if defined(__linux__)
#include <malloc.h>

#include <cstring>
#include <fstream>
#include <string>
#endif

namespace zev::test {

#if defined(__linux__) && !defined(ZEV_SANITIZED)
bool peak_memory_measurable() { return true; }

long peak_growth(const std::function<void()>& work) {
  auto field = [](const char* name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind(name, 0) == 0) return std::stol(line.substr(std::strlen(name))) * 1024;
    }
    return -1L;
  };
  // Free memory that the heap keeps goes back first: reused, it would not show as growth.
  malloc_trim(0);
  if (!(std::ofstream("/proc/self/clear_refs") << "5")) return -1;
  const long before = field("VmRSS:");
  work();
  const long peak = field("VmHWM:");
  return before < 0 || peak < 0 ? -1 : peak - before;
}
#else
bool peak_memory_measurable() { return false; }

long peak_growth(const std::function<void()>&) { return -1; }
#endif

}  // namespace zev::test
