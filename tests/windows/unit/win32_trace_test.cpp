// SPDX-License-Identifier: MIT
// The trace file on Windows: ZEV_TRACE names a plain file, by a name in any script, that is
// created or appended to; a directory or a device does not take the trace.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "support/bmp_writer.h"
#include "support/environment.h"

namespace zev::platform {
std::FILE* open_trace_file(const char* path);  // the Windows layer's, in trace_file.cpp
}  // namespace zev::platform

namespace zev::test {
namespace {

void trace_to(const std::string& path, const char* line) {
  set_environment("ZEV_TRACE", path.c_str());
  platform::trace("%s", line);
  set_environment("ZEV_TRACE", nullptr);
}

TEST(Win32Trace, AFileByAnyNameIsCreatedAndAppendedTo) {
  TempDir dir;
  const std::string path = dir.path() + "/trace \xC3\xBC \xE6\x97\xA5.log";  // u-umlaut, CJK
  trace_to(path, "first");
  trace_to(path, "second");
  EXPECT_EQ(read_file(path), "first\nsecond\n");
}

// (Links cannot be tried here: wine makes none.)
TEST(Win32Trace, DirectoriesAndDevicesTakeNoTrace) {
  TempDir dir;
  for (const std::string& path :
       {dir.path(), std::string("NUL"), std::string("CON"), std::string("\\\\.\\COM9")}) {
    SCOPED_TRACE(path);
    std::FILE* file = platform::open_trace_file(path.c_str());
    EXPECT_EQ(file, nullptr);
    if (file) std::fclose(file);
  }
}

}  // namespace
}  // namespace zev::test
