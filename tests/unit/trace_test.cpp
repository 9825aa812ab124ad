// SPDX-License-Identifier: MIT
// The trace's file: ZEV_TRACE may name stderr or a regular file, which is appended to or made
// private to its owner; a link is not followed, a FIFO does not take the trace and never
// blocks the call, and a set-uid process ignores the variable.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "support/bmp_writer.h"

namespace zev::test {
namespace {

namespace fs = std::filesystem;

class TraceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("zev-trace-" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    unsetenv("ZEV_TRACE");
    fs::remove_all(dir);
  }
  // Traces one line into path.
  static void trace_to(const std::string& path, const char* line) {
    setenv("ZEV_TRACE", path.c_str(), 1);
    platform::trace("%s", line);
    unsetenv("ZEV_TRACE");
  }
  fs::path dir;
};

TEST_F(TraceFile, ANewFileIsTheOwnersOnlyAndAnOldOneIsAppendedTo) {
  const std::string path = dir / "trace.log";
  const mode_t mask = umask(0);  // the mode does not rely on the caller's mask
  trace_to(path, "first");
  umask(mask);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  trace_to(path, "second");
  EXPECT_EQ(read_file(path), "first\nsecond\n");
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u) << "a file that exists keeps its mode";
}

TEST_F(TraceFile, ALinkIsNotFollowed) {
  const std::string target = dir / "target";
  std::ofstream(target) << "keep\n";
  const std::string link = dir / "trace.log";
  fs::create_symlink(target, link);
  trace_to(link, "line");
  EXPECT_EQ(read_file(target), "keep\n");
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(TraceFile, AFifoTakesNoTraceAndDoesNotBlock) {
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Without a reader, opening the FIFO to write would wait for one for ever.
  std::atomic<bool> returned{false};
  std::thread tracer([&] {
    trace_to(fifo, "line");
    returned = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!returned && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(returned) << "the trace blocked on a FIFO without a reader";
  // With a reader (which also frees a tracer that blocked), nothing comes through.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  tracer.join();
  trace_to(fifo, "line");
  char byte;
  EXPECT_LE(read(reader, &byte, 1), 0);
  close(reader);
}

TEST_F(TraceFile, StderrTakesTheTrace) {
  testing::internal::CaptureStderr();
  trace_to("stderr", "to stderr");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr\n");
}

// A program that runs with privileges its caller does not have must not write where its
// caller's environment tells it. The test runs a set-uid copy of this program (owned by
// nobody, so that it runs as nobody) in a directory that nobody may write to.
TEST_F(TraceFile, ASetUidProcessIgnoresTheVariable) {
  if (std::getenv("ZEV_TRACE_TEST_CHILD")) {
    std::printf("secure %lu\n", getauxval(AT_SECURE));
    platform::trace("from the set-uid child");
    // Ends here: a leak checker at exit cannot work in a set-uid process.
    std::fflush(stdout);
    _exit(0);
  }
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a set-uid program of another user";
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  const std::string program = dir / "trace_test_setuid";
  fs::copy_file("/proc/self/exe", program);
  ASSERT_EQ(chown(program.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(program.c_str(), 04755), 0);
  const std::string path = dir / "trace.log";
  const std::string command = "ZEV_TRACE_TEST_CHILD=1 ZEV_TRACE=" + path + " " + program +
                              " --gtest_filter=TraceFile.ASetUidProcessIgnoresTheVariable";
  std::FILE* child = popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  std::string output;
  char line[256];
  while (std::fgets(line, sizeof line, child)) output += line;
  ASSERT_EQ(pclose(child), 0) << output;
  if (output.find("secure 1") == std::string::npos) {
    GTEST_SKIP() << "the set-uid copy did not run set-uid here:\n" << output;
  }
  EXPECT_FALSE(fs::exists(path)) << "the set-uid process wrote the trace";
}

}  // namespace
}  // namespace zev::test
