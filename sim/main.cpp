// SPDX-License-Identifier: MIT
// zev-virtual-printer: the virtual printer as a program. It publishes its pseudo-terminal as a
// symbolic link, prints the environment line an application needs, takes control commands on a
// Unix socket (and on standard input) and runs until SIGINT, SIGTERM or the command quit.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "sim/control.h"
#include "sim/http_preview.h"
#include "sim/tcp_port.h"
#include "sim/virtual_printer.h"
#if defined(ZEV_HAVE_PAPER)
#include "png_paper.h"
#endif

namespace {

int g_signal_pipe[2] = {-1, -1};

// How long the program waits for the printer to stop before it ends regardless.
constexpr std::chrono::seconds kStopLimit{5};

void on_signal(int) {
  const char c = 1;
  [[maybe_unused]] ssize_t r = write(g_signal_pipe[1], &c, 1);
}

const char kUsage[] =
    "usage: zev-virtual-printer [options]\n"
    "  --link PATH          publish the pseudo-terminal as a symbolic link at PATH\n"
    "  --name NAME          port name of the environment line (default: the link's file name)\n"
    "  --control PATH       control socket (default: the link path with .ctl added)\n"
    "  --stdin              read control commands from standard input even when it is no terminal\n"
    "  --capture FILE       raw bytes received\n"
    "  --log FILE           decoded log, one line per command ('-' for standard error)\n"
    "  --png FILE           draw the paper: the latest page, written on each form feed, each\n"
    "                       cut and at exit; a pattern (receipt-%03d.png) writes each page\n"
    "  --http [HOST:PORT]   live preview in a browser (default 127.0.0.1:8100, loopback only)\n"
    "  --http-any           let --http take an address that other hosts reach\n"
    "  --page-per-job       a TCP connection that closes ends its page, as a cut would\n"
    "  --paper 58|80        paper width: 384 dots (58 mm, the default) or 576 (80 mm)\n"
    "  --tcp [HOST:PORT]    also listen on TCP, one connection at a time (default 127.0.0.1:9100)\n"
    "  --tcp-idle SECONDS   drop a TCP client that sends and reads nothing this long (default 30,\n"
    "                       0 never)\n"
    "  --version old|v1|v2|v3   firmware version preset (default v1)\n"
    "  --version-text TEXT  firmware version reply text\n"
    "  --msr-type C|0xNN    card-reader type byte (default '0')\n"
    "  --msr-option N       card-reader option 0 to 3\n"
    "  --battery D          battery digit 0 to 9\n"
    "  --throttle N         read at most N bytes/s (11520 for 115200 bit/s)\n"
    "  --help\n";

struct Args {
  zev::sim::VirtualPrinter::Options options;
  std::string name;
  std::string control;
  int paper_width = 384;  // dots: 58 mm paper; 576 for 80 mm
  bool read_stdin = false;
  std::string http;  // the live preview's address
  bool http_any = false;
  // Options applied at start through the control commands: the option and its value.
  std::vector<std::pair<std::string, std::string>> setup;
};

// A word for a control command line: every character escaped, so that quotes and spaces in a
// value stay part of it.
std::string escaped(const std::string& word) {
  std::string out;
  for (char c : word) {
    out += '\\';
    out += c;
  }
  return out.empty() ? "''" : out;
}

std::optional<Args> parse(int argc, char** argv, std::string& why) {
  Args a;
  // The capture and log files hold what was received; in memory only its count is kept.
  a.options.keep_records = false;
  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    if (opt == "--help") {
      why.clear();
      return std::nullopt;
    }
    if (opt == "--stdin") {
      a.read_stdin = true;
      continue;
    }
    if (opt == "--page-per-job") {
      a.options.page_per_job = true;
      continue;
    }
    if (opt == "--http-any") {
      a.http_any = true;
      continue;
    }
    if (opt == "--http") {
      if (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0)
        a.http = argv[++i];
      else
        a.http = zev::sim::HttpPreview::kDefaultAddress;
      continue;
    }
    if (opt == "--tcp") {
      // The address is optional: without one (or with the next option next) the default.
      if (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0)
        a.options.tcp = argv[++i];
      else
        a.options.tcp = zev::sim::TcpPort::kDefaultAddress;
      continue;
    }
    static const char* kWithValue[] = {"--link",         "--name",     "--control",    "--capture",
                                       "--log",          "--png",      "--paper",      "--version",
                                       "--version-text", "--msr-type", "--msr-option", "--battery",
                                       "--throttle",     "--tcp-idle"};
    bool known = false;
    for (const char* k : kWithValue) known = known || opt == k;
    if (!known) {
      why = "unknown option " + opt;
      return std::nullopt;
    }
    if (i + 1 >= argc) {
      why = opt + " needs a value";
      return std::nullopt;
    }
    const std::string v = argv[++i];
    if (opt == "--link")
      a.options.link = v;
    else if (opt == "--name")
      a.name = v;
    else if (opt == "--control")
      a.control = v;
    else if (opt == "--capture")
      a.options.capture = v;
    else if (opt == "--log")
      a.options.log = v;
    else if (opt == "--png")
      a.options.png = v;
    else if (opt == "--tcp-idle") {
      char* end = nullptr;
      const double seconds = std::strtod(v.c_str(), &end);
      if (v.empty() || *end != '\0' || !(seconds >= 0 && seconds <= 86400)) {
        why = "--tcp-idle takes a number of seconds from 0 to 86400";
        return std::nullopt;
      }
      a.options.tcp_idle = std::chrono::milliseconds(std::llround(seconds * 1000));
    } else if (opt == "--paper" && (v == "58" || v == "80"))
      a.paper_width = v == "58" ? 384 : 576;
    else if (opt == "--paper") {
      why = "--paper takes 58 or 80";
      return std::nullopt;
    } else if (opt == "--version" || opt == "--version-text" || opt == "--msr-type" ||
               opt == "--msr-option" || opt == "--battery" || opt == "--throttle")
      // These go through the control commands, so that they are checked the same way.
      a.setup.emplace_back(opt, v);
    else {
      why = "unknown option " + opt;
      return std::nullopt;
    }
  }
#if defined(ZEV_HAVE_PAPER)
  if (!a.options.png.empty()) {
    const auto first = zev::sim::PngPaper::page_path(a.options.png, 1);
    if (!first) {
      why = "--png " + a.options.png + ": a % other than one %d or %0Nd in the file name";
      return std::nullopt;
    }
    // Only a regular file (or nothing yet) is drawn to; a link, a FIFO or a device is refused
    // now rather than at the first page.
    if (const std::string refused = zev::sim::PngPaper::refusal(*first); !refused.empty()) {
      why = "--png " + refused;
      return std::nullopt;
    }
  }
#endif
  if (a.name.empty() && !a.options.link.empty()) {
    const auto slash = a.options.link.rfind('/');
    a.name = slash == std::string::npos ? a.options.link : a.options.link.substr(slash + 1);
  }
  if (a.name.empty()) a.name = "COM1";
  if (a.control.empty() && !a.options.link.empty()) a.control = a.options.link + ".ctl";
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  std::string why;
  auto args = parse(argc, argv, why);
  if (!args) {
    if (why.empty())
      std::fputs(kUsage, stdout);
    else
      std::fprintf(stderr, "zev-virtual-printer: %s (see --help)\n", why.c_str());
    return why.empty() ? 0 : 2;
  }
#if defined(__GLIBC__)
  // Large buffers (a client's unread replies, a page) are mapped on their own and unmapped when
  // freed. Left to itself, the allocator raises this bound to the largest buffer freed; such
  // buffers then come from the heap, and up to twice their size stays there once freed.
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
#endif
  if (pipe(g_signal_pipe) != 0) return 1;
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

#if defined(ZEV_HAVE_PAPER)
  std::unique_ptr<zev::sim::PngPaper> paper;
  // Set once the printer exists; its own thread may draw (and note) before that.
  std::atomic<zev::sim::VirtualPrinter*> printer_for_notes{nullptr};
  if (!args->options.png.empty() || !args->http.empty()) {
    paper = std::make_unique<zev::sim::PngPaper>(
        [&](const std::string& note) {
          if (auto* printer = printer_for_notes.load()) printer->add_log_line("paper: " + note);
        },
        args->paper_width);
    args->options.paper = paper.get();
    args->options.write_png = [&paper](const std::string& path) { return paper->write_png(path); };
    args->options.on_paper_end = [&paper](bool out) { paper->set_paper_end(out); };
    if (!args->http.empty()) {
      args->options.keep_pages = true;
      args->options.page_png = [&paper](bool last_cut) { return paper->page_png(last_cut); };
    }
  }
#else
  if (!args->options.png.empty() || !args->http.empty())
    std::fprintf(stderr,
                 "zev-virtual-printer: built without the paper renderer, no page is drawn\n");
#endif

  std::unique_ptr<zev::sim::VirtualPrinter> printer;
  try {
    printer = std::make_unique<zev::sim::VirtualPrinter>(args->options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zev-virtual-printer: %s\n", e.what());
    return 1;
  }
#if defined(ZEV_HAVE_PAPER)
  printer_for_notes = printer.get();
#endif
  for (const auto& [option, value] : args->setup) {
    const std::string answer =
        zev::sim::run_control_command(*printer, option.substr(2) + " " + escaped(value));
    if (answer.rfind("ok", 0) != 0) {
      std::fprintf(stderr, "zev-virtual-printer: %s %s: %s\n", option.c_str(), value.c_str(),
                   answer.c_str());
      return 2;
    }
  }

  bool quit = false;
  auto request_quit = [&] { on_signal(0); };
  std::unique_ptr<zev::sim::ControlSocket> control;
  if (!args->control.empty()) {
    try {
      control = std::make_unique<zev::sim::ControlSocket>(*printer, args->control, request_quit);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "zev-virtual-printer: %s\n", e.what());
      return 1;
    }
  }

  std::unique_ptr<zev::sim::HttpPreview> preview;
  if (!args->http.empty()) {
    try {
      preview = std::make_unique<zev::sim::HttpPreview>(*printer, args->http, args->http_any);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "zev-virtual-printer: --http %s\n", e.what());
      return 2;
    }
  }

  const std::string port_path =
      args->options.link.empty() ? printer->device_path() : args->options.link;
  std::printf("ZEV_PORT_%s=%s\n", args->name.c_str(), port_path.c_str());
  if (control) std::printf("ZEV_VIRTUAL_PRINTER_CONTROL=%s\n", control->path().c_str());
  if (!printer->tcp_address().empty())
    std::printf("ZEV_VIRTUAL_PRINTER_TCP=%s\n", printer->tcp_address().c_str());
  if (preview) std::printf("ZEV_VIRTUAL_PRINTER_HTTP=http://%s/\n", preview->address().c_str());
  std::fflush(stdout);

  // A signal or quit tells the loop below to stop the printer, and from then on the stop is
  // bounded: should the printer's thread or this one be stuck (on a log pipe nobody reads),
  // the program still ends, removing what it published.
  int quit_pipe[2];
  if (pipe2(quit_pipe, O_CLOEXEC) != 0) return 1;
  std::thread([quit_pipe, link = args->options.link,
               socket = control ? control->path() : std::string()] {
    char c;
    while (read(g_signal_pipe[0], &c, 1) < 0 && errno == EINTR) {
    }
    [[maybe_unused]] ssize_t r = write(quit_pipe[1], &c, 1);
    std::this_thread::sleep_for(kStopLimit);
    struct stat st {};
    if (!link.empty() && lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(link.c_str());
    if (!socket.empty() && lstat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
      unlink(socket.c_str());
      // Straight to the kernel: not even a sanitizer's _exit may flush a stream now, for the
      // stream may be the stuck one.
#if defined(__linux__)
    syscall(SYS_exit_group, 1);
#endif
    _exit(1);
  }).detach();

  // Commands on standard input until it ends; then only a signal or quit ends the program.
  bool read_stdin = args->read_stdin || isatty(STDIN_FILENO);
  std::string line;
  while (!quit) {
    pollfd fds[2] = {{quit_pipe[0], POLLIN, 0}, {read_stdin ? STDIN_FILENO : -1, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) quit = true;
    if (quit || !(fds[1].revents & (POLLIN | POLLHUP))) continue;
    char buf[1024];
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) read_stdin = false;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] != '\n') {
        if (line.size() < 16384) line += buf[i];
        continue;
      }
      std::printf("%s\n", zev::sim::run_control_command(*printer, line, request_quit).c_str());
      std::fflush(stdout);
      line.clear();
    }
  }
  if (preview) preview->stop();
  if (control) control->stop();
  printer->stop();
  return 0;
}
