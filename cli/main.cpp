// SPDX-License-Identifier: MIT
// The zev program: binds the tool to the library, the terminal, Ctrl-C and the clock.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "library_api.h"
#include "sim_control.h"
#include "tool.h"
#include "zev.h"

namespace {

std::atomic<bool> g_interrupted{false};

// The first Ctrl-C asks the running command to stop cleanly; a second one ends the program.
extern "C" void on_interrupt(int) {
  g_interrupted.store(true);
  ::signal(SIGINT, SIG_DFL);
}

// The logo installed beside the program: <prefix>/share/zev/logo.bmp for <prefix>/bin/zev
// (the build tree has the same layout).
std::string default_logo() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "logo.bmp";
  return (self.parent_path().parent_path() / "share" / "zev" / "logo.bmp").string();
}

}  // namespace

int main(int argc, char** argv) {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);

  zev::cli::Environment env;
  env.in = &std::cin;
  env.out = &std::cout;
  env.err = &std::cerr;
  env.err_is_terminal = ::isatty(STDERR_FILENO) == 1;
  env.interrupted = &g_interrupted;
  env.now_ms = [] {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  };
  env.sleep_ms = [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  env.sim_control = [](const std::string& socket, const std::string& line) {
    return zev::cli::send_control_line(socket, line);
  };
  env.default_logo = default_logo();
  env.library_version = ::zev_version();

  std::vector<std::string> args(argv + 1, argv + argc);
  const int status = zev::cli::run_tool(args, zev::cli::library_api(), env);
  std::cout.flush();
  return status;
}
