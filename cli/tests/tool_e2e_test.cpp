// The zev program end to end against the virtual printer: what each subcommand sends, what it
// prints, its exit status, the card wait with a real swipe, Ctrl-C during it, and the demo.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "demo.h"
#include "sim/virtual_printer.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

struct Finished {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// The zev program as a child process with its output collected.
class Tool {
 public:
  explicit Tool(const std::vector<std::string>& args) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(ZEV_TOOL_PATH));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(ZEV_TOOL_PATH, argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Tool() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      finish();
    }
  }
  void signal(int number) const { kill(pid_, number); }

  // Collects the output until the program ends; kills it after the limit.
  Finished finish(std::chrono::milliseconds limit = 30s) {
    Finished f;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (out_ >= 0 || err_ >= 0) {
      pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        kill(pid_, SIGKILL);
        ADD_FAILURE() << "zev ran past " << limit.count() << " ms";
      }
      poll(fds, 2, std::max<int>(static_cast<int>(left.count()), 100));
      for (int i = 0; i < 2; ++i) {
        int& fd = i == 0 ? out_ : err_;
        if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
          close(fd);
          fd = -1;
        } else {
          (i == 0 ? f.out : f.err).append(buffer, static_cast<size_t>(n));
        }
      }
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return f;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

Finished run(const std::vector<std::string>& args) { return Tool(args).finish(); }

std::string hex(const zev::sim::Bytes& bytes) {
  std::string out;
  char b[4];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02X ", v);
    out += b;
  }
  return out;
}

std::string hex_of(const std::string& text) {
  return hex(zev::sim::Bytes(text.begin(), text.end()));
}

class ToolEndToEnd : public ::testing::Test {
 protected:
  ToolEndToEnd() { printer.export_env("COM1"); }
  std::string sent() const { return hex(printer.received()); }
  // Whether the printer has received the hex run: it reads on its own thread, so the last
  // bytes may still be on their way when the program has ended.
  bool reached(const std::string& run) const {
    return printer.wait_until([&] { return sent().find(run) != std::string::npos; }, 3s);
  }

  zev::sim::VirtualPrinter printer;
  const zev::sim::Tracks card{zev::cli::kDemoTrack1, zev::cli::kDemoTrack2, std::nullopt};
};

TEST_F(ToolEndToEnd, StatusInWords) {
  printer.set_battery(7);
  Finished ready = run({"status"});
  EXPECT_EQ(ready.status, 0) << ready.err;
  EXPECT_EQ(ready.out, "state: ready\nbattery: 7\n");

  printer.set_cover_open(true);
  Finished open = run({"status"});
  EXPECT_EQ(open.status, 1);
  EXPECT_EQ(open.out, "state: cover open\nbattery: 7\n");
  EXPECT_EQ(open.err, "zev: status: printer not ready (cover open)\n");
}

TEST_F(ToolEndToEnd, SubcommandsSendTheirCommands) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> sent;  // hex runs that must reach the printer
  } cases[] = {
      {{"text", "--bold", "--align", "center", "--size", "2x1", "Hello"},
       {"1B 21 08 ", "1B 61 01 ", "1D 21 10 ", hex_of("Hello\n")}},
      {{"text", "--code-table", "16", "--intl", "3", "x"}, {"1B 74 10 1B 52 03 "}},
      {{"feed", "3"}, {"0A 0A 0A "}},
      {{"next"}, {"0C "}},
      {{"barcode", "code128", "ABC", "--hri", "above"},
       {"1D 48 01 ", "1D 6B 49 05 7B 41 41 42 43 "}},
      {{"barcode", "qr", "hi", "--module", "5", "--align", "right"},
       {"1B 61 02 ", "1D 28 6B 03 00 31 43 05 ", "1D 28 6B 05 00 31 50 30 68 69 "}},
      {{"image", ZEV_LOGO_PATH, "--align", "center"}, {"1B 61 01 ", "1D 76 30 00 24 00 60 00 "}},
      {{"raw", "1B 40"}, {"1B 40 "}},
  };
  for (const Case& c : cases) {
    printer.clear_record();
    Finished f = run(c.args);
    EXPECT_EQ(f.status, 0) << c.args[0] << ": " << f.err;
    EXPECT_EQ(f.err, "") << c.args[0];
    for (const std::string& bytes : c.sent) {
      EXPECT_TRUE(reached(bytes)) << c.args[0] << ": " << bytes << " not in " << sent();
    }
  }
}

TEST_F(ToolEndToEnd, FailuresInWords) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;
  } cases[] = {
      {{"barcode", "upca", "12"},
       1,
       "zev: barcode: 500: the barcode data or symbology is not acceptable\n"},
      {{"image", "/nonexistent/logo.bmp"}, 1, "zev: image: 400: the bitmap file did not load\n"},
      {{"--port", "COM9:", "status"},
       1,
       "zev: status: cannot open the printer: 101: no printer is open, or the port failed to "
       "open\n"},
      {{"feed"}, 2, "zev: feed: missing arguments\nTry 'zev feed --help'.\n"},
  };
  setenv("ZEV_PORT_COM9", "/nonexistent/zev-port", 1);
  for (const Case& c : cases) {
    Finished f = run(c.args);
    EXPECT_EQ(f.status, c.status) << c.err;
    EXPECT_EQ(f.err, c.err);
  }
  // A printer that is not ready takes no text.
  printer.set_cover_open(true);
  printer.clear_record();
  Finished f = run({"text", "Hello"});
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.err, "zev: text: 32: printer not ready (cover open)\n");
  ASSERT_TRUE(reached("1D 49 62 00 ")) << "the status check's battery query";
  EXPECT_THAT(sent(), Not(HasSubstr(hex_of("Hello"))));
}

TEST_F(ToolEndToEnd, ASilentPrinterFailsWithinTheHandshakeLimits) {
  printer.set_silent(true);
  const auto start = std::chrono::steady_clock::now();
  Finished f = run({"status"});
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.err,
            "zev: status: cannot open the printer: 301: the printer's reply was missing, short "
            "or wrong\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
}

TEST_F(ToolEndToEnd, RawPrintsTheReplyInHex) {
  Finished f = run({"raw", "10 04 02", "1"});
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(f.out, "12\n");  // the off-line status of a ready printer
}

TEST_F(ToolEndToEnd, CardShowsTheSwipeMasked) {
  Tool tool({"card", "--wait", "20"});
  ASSERT_TRUE(printer.wait_armed(true, 10s));
  ASSERT_TRUE(printer.swipe(card));
  Finished f = tool.finish();
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(f.out,
            "track 1: %B411111******1111^TEST/CARD^2812101000000000000000000?\n"
            "track 2: ;411111******1111=28121010000000000000?\n"
            "card number: 411111******1111\n");
  EXPECT_THAT(f.err, HasSubstr("waiting for a card: 20 s left"));
  EXPECT_THAT(f.out + f.err, Not(HasSubstr("4111111111111111")));
  EXPECT_TRUE(printer.wait_armed(false, 2s)) << "the printer's reader was told to stop";

  Tool shown({"card", "--show"});
  ASSERT_TRUE(printer.wait_armed(true, 10s));
  ASSERT_TRUE(printer.swipe(card));
  EXPECT_THAT(shown.finish().out, HasSubstr("card number: 4111111111111111\n"));
}

TEST_F(ToolEndToEnd, CtrlCDuringCardDisarms) {
  Tool tool({"card", "--wait", "60"});
  ASSERT_TRUE(printer.wait_armed(true, 10s));
  tool.signal(SIGINT);
  Finished f = tool.finish(10s);
  EXPECT_EQ(f.status, 130);
  EXPECT_THAT(f.err, HasSubstr("zev: card: interrupted; the card reader is disarmed\n"));
  EXPECT_TRUE(printer.wait_armed(false, 2s)) << "the printer was told to stop reading";
}

TEST_F(ToolEndToEnd, NoCardInTimeDisarms) {
  Finished f = run({"card", "--wait", "1"});
  EXPECT_EQ(f.status, 1);
  EXPECT_THAT(f.err, HasSubstr("zev: card: no card within 1 s; the card reader is disarmed\n"));
  EXPECT_TRUE(printer.wait_armed(false, 2s));
}

TEST_F(ToolEndToEnd, DemoPrintsTheReceiptWithTheMaskedCard) {
  Tool tool({"demo", "--logo", ZEV_LOGO_PATH, "--wait", "20"});
  ASSERT_TRUE(printer.wait_armed(true, 20s));
  ASSERT_TRUE(printer.swipe(card));
  Finished f = tool.finish();
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(f.out, "card number: 411111******1111\n");
  ASSERT_TRUE(reached("0A 0A 0A 0A ")) << "the paper feed at the end";
  const std::string bytes = sent();
  EXPECT_THAT(bytes, HasSubstr("1D 76 30 00 24 00 60 00 "));  // the 288 x 96 logo
  EXPECT_THAT(bytes, HasSubstr(hex_of("ZEV MOBILE SHOP\n")));
  EXPECT_THAT(bytes, HasSubstr("1D 6B 49 "));                    // CODE128
  EXPECT_THAT(bytes, HasSubstr("1D 28 6B 04 00 31 41 32 00 "));  // QR model 2
  EXPECT_THAT(bytes, HasSubstr(hex_of("Card: 411111******1111\n")));
  EXPECT_THAT(bytes, Not(HasSubstr(hex_of("4111111111111111"))));
  EXPECT_FALSE(printer.armed());
}

}  // namespace
