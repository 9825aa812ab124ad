// SPDX-License-Identifier: MIT
// Benchmark c: the CPU this process uses while the card reader is armed and no card comes,
// for 10 s, beside the same time with the printer open and the reader not armed. The
// virtual printer runs as a process of its own, so that only the library is measured.
// Usage: armed_idle_bench [seconds]   (default 10)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench_support.h"
#include "zev.h"

extern char** environ;

namespace {

double cpu_ms() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// The share of one core this process used over the next `seconds`, in percent.
double core_percent(int seconds) {
  const double cpu = cpu_ms(), wall = zev::bench::now_ms();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  return (cpu_ms() - cpu) / (zev::bench::now_ms() - wall) * 100;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = zev::bench::count_argument(argc, argv, 10);
  zev::bench::report_start(
      "CPU of this process over %d s, the virtual printer in a process of its own", seconds);

  char dir[] = "/tmp/zev-idle-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string link = std::string(dir) + "/COM1";
  const std::string program = ZEV_VIRTUAL_PRINTER_EXE;
  char* args[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--link"),
                  const_cast<char*>(link.c_str()), nullptr};
  posix_spawn_file_actions_t quiet;  // its notes go nowhere
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t printer = -1;
  const int spawned = posix_spawn(&printer, args[0], &quiet, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) {
    std::fprintf(stderr, "cannot start %s\n", program.c_str());
    return 1;
  }
  struct stat st {};
  for (int i = 0; i < 500 && lstat(link.c_str(), &st) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  setenv("ZEV_PORT_BENCH", link.c_str(), 1);

  bool ok = PrinterOpen(u"BENCH:115200", 1000) == 0;
  double open_idle = 0, armed = 0;
  if (ok) {
    open_idle = core_percent(seconds);
    ok = MsrReadReady() == 0;
    if (ok) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the worker running
      armed = core_percent(seconds);
      MsrReadCancel();
    }
  }
  PrinterClose();
  kill(printer, SIGTERM);
  waitpid(printer, nullptr, 0);
  rmdir(dir);
  if (!ok) {
    std::fprintf(stderr, "the printer did not open or arm\n");
    return 1;
  }
  std::printf("printer open, reader not armed: %.4f %% of a core\n", open_idle);
  std::printf("card reader armed and idle:     %.4f %% of a core\n", armed);
  std::printf("target: armed and idle under 0.2 %% of a core: %s\n",
              zev::bench::verdict(armed < 0.2));
  zev::bench::report_end();
  return 0;
}
