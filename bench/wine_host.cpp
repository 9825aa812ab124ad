// SPDX-License-Identifier: MIT
// zev_bench_wine: runs a Windows benchmark under wine against the virtual printer. It starts
// the printer in this process on a pseudo-terminal, maps a free COM port of the wine prefix
// to it, starts the program with that port in ZEV_BENCH_PORT, and answers the program's
// requests (lines of its output that begin with kHostRequest) on its standard input; every
// other line it prints is passed on.
// Usage: zev_bench_wine PROGRAM.exe [ARGUMENTS...]
//        (WINEPREFIX: the prefix to use; by default build-win64/wine-prefix of the tests)
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_printer.h"
#include "sim/virtual_printer.h"

extern char** environ;

namespace {

// wine's loader for the program's machine (x64 or x86), from its PE header.
std::string loader_for(const std::string& program) {
  std::ifstream in(program, std::ios::binary);
  unsigned char head[0x40] = {};
  if (!in.read(reinterpret_cast<char*>(head), sizeof head) || head[0] != 'M' || head[1] != 'Z') {
    return "";
  }
  const uint32_t at = head[0x3c] | head[0x3d] << 8 | head[0x3e] << 16 | uint32_t{head[0x3f]} << 24;
  unsigned char pe[6] = {};
  in.seekg(at);
  if (!in.read(reinterpret_cast<char*>(pe), sizeof pe) || std::memcmp(pe, "PE\0\0", 4) != 0) {
    return "";
  }
  const unsigned machine = pe[4] | pe[5] << 8;
  return machine == 0x8664 ? "/usr/lib/wine/wine64" : machine == 0x14c ? "/usr/lib/wine/wine" : "";
}

// One request of the program, answered with one line.
std::string answer(zev::sim::VirtualPrinter& printer, const std::string& request) {
  std::istringstream words(request);
  std::string command;
  words >> command;
  if (command == "version") {
    std::string preset;
    words >> preset;
    return printer.set_version_preset(preset) ? "ok" : "error";
  }
  if (command == "throttle") {
    int rate = 0;
    words >> rate;
    printer.set_throttle(rate);
    return "ok";
  }
  if (command == "swipe") {
    std::string track1, track2;
    words >> track1 >> track2;
    return printer.swipe(zev::sim::Tracks{track1, track2, std::nullopt}) ? "ok" : "error";
  }
  if (command == "armed") {
    int armed = 0, timeout = 0;
    words >> armed >> timeout;
    return printer.wait_armed(armed != 0, std::chrono::milliseconds(timeout)) ? "ok" : "no";
  }
  if (command == "received") return std::to_string(printer.received_size());
  return "error";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zev_bench_wine PROGRAM.exe [ARGUMENTS...]\n");
    return 2;
  }
  const std::string program = argv[1];
  const std::string loader = loader_for(program);
  if (loader.empty() || access(loader.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "zev_bench_wine: %s is no Windows program wine can run here\n",
                 program.c_str());
    return 2;
  }
  const char* env_prefix = std::getenv("WINEPREFIX");
  const std::string prefix = env_prefix && *env_prefix ? env_prefix : ZEV_BENCH_WINE_PREFIX;
  // The tests' script makes the prefix once (and waits for another run making it).
  const std::string make_prefix =
      std::string(ZEV_BENCH_WINE_PREFIX_SCRIPT) + " '" + prefix + "' >/dev/null";
  if (std::system(make_prefix.c_str()) != 0) {
    std::fprintf(stderr, "zev_bench_wine: no wine prefix at %s\n", prefix.c_str());
    return 1;
  }

  zev::sim::VirtualPrinter printer;
  // The first COM port from 10 on that nobody has mapped yet (a link made at once, so that two
  // runs never take the same one).
  std::string link;
  int com = 10;
  for (; com < 100; ++com) {
    link = prefix + "/dosdevices/com" + std::to_string(com);
    if (symlink(printer.device_path().c_str(), link.c_str()) == 0) break;
  }
  if (com == 100) {
    std::fprintf(stderr, "zev_bench_wine: no free COM port in %s\n", prefix.c_str());
    return 1;
  }
  const std::string port = "COM" + std::to_string(com);
  setenv("WINEPREFIX", prefix.c_str(), 1);
  setenv("WINEDEBUG", "-all", 1);
  setenv("ZEV_BENCH_PORT", port.c_str(), 1);
  // The prefix's server started here (unless one runs already: then this does nothing), its
  // notes (lists of its objects) to nowhere instead of into the benchmark's errors.
  [[maybe_unused]] const int server = std::system("wineserver -p5 >/dev/null 2>&1");

  int to_child[2], from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
  for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) {
    posix_spawn_file_actions_addclose(&actions, fd);
  }
  std::vector<char*> args = {const_cast<char*>(loader.c_str())};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(to_child[0]);
  close(from_child[1]);
  if (spawned != 0) {
    unlink(link.c_str());
    std::fprintf(stderr, "zev_bench_wine: cannot start %s\n", loader.c_str());
    return 1;
  }
  std::printf("under wine (%s, prefix %s), the virtual printer on %s\n", loader.c_str(),
              prefix.c_str(), port.c_str());
  std::fflush(stdout);

  FILE* out = fdopen(from_child[0], "r");
  const size_t request_length = std::strlen(zev::bench::kHostRequest);
  char buffer[4096];
  while (out && std::fgets(buffer, sizeof buffer, out)) {
    std::string line(buffer);
    // Windows programs end their lines with CR LF.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.compare(0, request_length, zev::bench::kHostRequest) != 0) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
      continue;
    }
    const std::string reply = answer(printer, line.substr(request_length)) + "\n";
    if (write(to_child[1], reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) break;
  }
  if (out) std::fclose(out);
  close(to_child[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  unlink(link.c_str());
  printer.stop();
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
