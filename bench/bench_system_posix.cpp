// SPDX-License-Identifier: MIT
// The benchmarks' helpers that ask Linux: child processes through the launcher, this
// program's path, files read as cat reads them, the machine and its load from /proc.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bench_support.h"

extern char** environ;

namespace zev::bench {

ProcessRun run_process(const std::vector<std::string>& argv) {
  ProcessRun run;
  // Through the launcher beside this program, which reports on a pipe.
  const std::string self = self_path();
  const std::string launcher = self.substr(0, self.rfind('/') + 1) + "zev_bench_measure";
  std::vector<char*> args = {const_cast<char*>(launcher.c_str())};
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string report;
  char buffer[256];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0)
    report.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  if (error != 0 || waitpid(pid, &status, 0) != pid || status != 0) return run;
  int code = -1;
  if (std::sscanf(report.c_str(), "%lf %lf %ld %d", &run.wall_ms, &run.cpu_ms, &run.peak_kib,
                  &code) != 4) {
    return run;
  }
  run.ok = code == 0;
  return run;
}

std::string self_path() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

bool read_like_cat(const std::string& path) {
  static std::vector<uint8_t> buffer(128 << 10);
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  ssize_t n;
  while ((n = read(fd, buffer.data(), buffer.size())) > 0) {
  }
  close(fd);
  return n == 0;
}

std::vector<double> timed_reads_in_turn(const std::string& path, size_t block, int count) {
  std::vector<double> ms;
  std::vector<uint8_t> buffer(block);
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return ms;
  for (int i = 0; i < count; ++i) {
    ssize_t n = 0;
    ms.push_back(time_ms([&] { n = read(fd, buffer.data(), block); }));
    if (n == 0 && lseek(fd, 0, SEEK_SET) == 0) {
      ms.pop_back(), --i;  // the end: from the start again
    } else if (n < 0) {
      ms.clear();
      break;
    }
  }
  close(fd);
  return ms;
}

std::vector<double> timed_reads_at_offsets(const std::string& path, size_t block, int count) {
  std::vector<double> ms;
  std::vector<uint8_t> buffer(block);
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return ms;
  const off_t size = lseek(fd, 0, SEEK_END);
  for (int i = 0; i < count && size >= static_cast<off_t>(block); ++i) {
    const off_t at = static_cast<off_t>(i * block) % (size - static_cast<off_t>(block) + 1);
    ssize_t n = 0;
    ms.push_back(time_ms([&] { n = pread(fd, buffer.data(), block, at); }));
    if (n <= 0) {
      ms.clear();
      break;
    }
  }
  close(fd);
  return ms;
}

std::string temp_path(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("zev_bench_" + std::to_string(getpid()) + "_" + name))
      .string();
}

std::string machine_description() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line, model = "unknown processor";
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("model name", 0) == 0) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  char text[256];
  std::snprintf(text, sizeof text, "%s, %u cores, %.0f GiB", model.c_str(),
                std::thread::hardware_concurrency(),
                static_cast<double>(pages) * static_cast<double>(page) / (1 << 30));
  return text;
}

std::string load_description() {
  std::ifstream loadavg("/proc/loadavg");
  double one = 0, five = 0;
  loadavg >> one >> five;
  char text[128];
  std::snprintf(text, sizeof text, "load average %.2f (1 min), %.2f (5 min)", one, five);
  return text;
}

}  // namespace zev::bench
