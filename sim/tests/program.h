// SPDX-License-Identifier: MIT
// The virtual printer as a program for tests: started with its options and its output on a
// pipe, stopped by a signal with its exit status, killed if a test leaves it running.
#pragma once

#include <fcntl.h>
#include <signal.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#if defined(ZEV_VIRTUAL_PRINTER_EXE)
namespace zev::sim::test {

struct Program {
  // What the program is started with besides its arguments.
  struct Setup {
    bool with_stdin = false;  // its standard input a pipe that type() writes to
    // Its standard error a pipe that nobody reads (so that writing to it can block), instead
    // of the test's own.
    bool unread_stderr = false;
    mode_t umask = 022;
  };

  pid_t pid = -1;
  FILE* out = nullptr;
  int in = -1;   // the program's standard input, when asked for
  int err = -1;  // the read end of its standard error, when asked for

  explicit Program(std::vector<std::string> args, bool with_stdin = false)
      : Program(std::move(args), Setup{with_stdin}) {}

  Program(std::vector<std::string> args, Setup setup) {
    int fds[2], in_fds[2] = {-1, -1}, err_fds[2] = {-1, -1};
    if (pipe(fds) != 0 || (setup.with_stdin && pipe(in_fds) != 0) ||
        (setup.unread_stderr && pipe(err_fds) != 0))
      return;
    pid = fork();
    if (pid == 0) {
#if defined(__linux__)
      // The program ends with the test, also when the test dies before it can stop it.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
      ::umask(setup.umask);
      dup2(fds[1], STDOUT_FILENO);
      const int stdin_fd = setup.with_stdin ? in_fds[0] : open("/dev/null", O_RDONLY);
      dup2(stdin_fd, STDIN_FILENO);
      if (setup.with_stdin) close(in_fds[1]);
      if (setup.unread_stderr) {
        dup2(err_fds[1], STDERR_FILENO);
        close(err_fds[0]);
        close(err_fds[1]);
      }
      close(fds[0]);
      close(fds[1]);
      std::vector<char*> argv{const_cast<char*>(ZEV_VIRTUAL_PRINTER_EXE)};
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    out = fdopen(fds[0], "r");
    if (setup.with_stdin) {
      close(in_fds[0]);
      in = in_fds[1];
    }
    if (setup.unread_stderr) {
      close(err_fds[1]);
      err = err_fds[0];
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program() {
    if (in >= 0) close(in);
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out) fclose(out);
    if (err >= 0) close(err);
  }
  void type(const std::string& line) {
    const std::string text = line + "\n";
    if (write(in, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      perror("writing to the program");
  }
  std::string line() {
    char buf[512];
    if (!out || !fgets(buf, sizeof buf, out)) return "";
    std::string s = buf;
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // Sends the signal and waits for the exit status (-1 when it does not end within `limit`).
  int stop(int sig, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    kill(pid, sig);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return -1;
  }
};

}  // namespace zev::sim::test
#endif
