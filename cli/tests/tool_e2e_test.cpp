// SPDX-License-Identifier: MIT
// The zev program end to end against the virtual printer: what each subcommand sends, what it
// prints, its exit status, the card wait with a real swipe, Ctrl-C during it, and the demo.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "demo.h"
#include "pictures.h"
#include "sim/virtual_printer.h"
#include "support/bmp_writer.h"
#include "support/image_files.h"
#if defined(ZEV_HAVE_PAPER)
#include "sim/paper/png_paper.h"
#endif
#if defined(ZEV_HAVE_PAPER) && defined(ZEV_HAVE_ZXING)
#include <ZXing/ReadBarcode.h>
#endif

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

struct Finished {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
  long peak_kib = 0;  // the program's peak resident memory
};

// The zev program as a child process with its output collected; its standard input is the
// test's, or the descriptor given, and its standard error a pipe, or the descriptor given
// (whose output the test reads itself).
class Tool {
 public:
  explicit Tool(const std::vector<std::string>& args, int in = -1, int err_to = -1) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      if (in >= 0) dup2(in, STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(err_to >= 0 ? err_to : err[1], STDERR_FILENO);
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
    rusage usage{};
    wait4(pid_, &status, 0, &usage);
    f.peak_kib = usage.ru_maxrss;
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

// The program with its standard input from a file.
Finished run_with_input(const std::vector<std::string>& args, const std::string& input) {
  const zev::test::TempDir dir;
  const std::string path = dir.write("input", std::vector<uint8_t>(input.begin(), input.end()));
  const int saved = dup(STDIN_FILENO);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  dup2(fd, STDIN_FILENO);
  close(fd);
  Finished f = Tool(args).finish();
  dup2(saved, STDIN_FILENO);
  close(saved);
  return f;
}

// The decoded texts the virtual printer logged, in order: what it draws.
std::vector<std::string> logged_texts(const zev::sim::VirtualPrinter& printer) {
  std::vector<std::string> texts;
  for (const std::string& line : printer.log_lines()) {
    const size_t end = line.rfind("\" (");
    if (line.rfind("text \"", 0) == 0 && end != std::string::npos) {
      texts.push_back(line.substr(6, end - 6));
    }
  }
  return texts;
}

size_t count_lines(const zev::sim::VirtualPrinter& printer, const std::string& start) {
  size_t n = 0;
  for (const std::string& line : printer.log_lines()) n += line.rfind(start, 0) == 0;
  return n;
}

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
      {{"image", ZEV_LOGO_PATH, "--width", "native", "--align", "center"},
       {"1B 61 01 ", "1D 76 30 00 24 00 60 00 "}},               // 288 x 96, dot for dot
      {{"image", ZEV_LOGO_PATH}, {"1D 76 30 00 30 00 80 00 "}},  // 384 x 128 by default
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
  const std::string device = printer.device_path();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"barcode", "upca", "12"},
       2,
       "zev: barcode: the data does not fit the rules of upca (its length or its characters)\n"
       "Try 'zev barcode --help'.\n"},
      // A picture's headers, checked by the library before the printer is opened.
      {{"image", "/nonexistent/logo.png"},
       66,
       "zev: image: the image /nonexistent/logo.png does not print: no such file; try: check "
       "the path and the file\n"},
      {{"image", ZEV_TOOL_PATH},
       65,
       std::string("zev: image: the image ") + ZEV_TOOL_PATH +
           " does not print: it is not a PNG, JPEG, GIF or BMP image (it begins with 7F 45 4C "
           "46); try: give a PNG, JPEG, GIF or BMP file\n"},
      // The library's words, as the library gives them.
      {{"--port", "COM9:", "status"},
       1,
       "zev: status: cannot open the printer on COM9: (/nonexistent/zev-port): there is no such "
       "device (No such file or directory); try: set ZEV_PORT_COM9 to the printer's device "
       "(/dev/serial/by-id lists the serial devices by name)\n"},
      {{"--port", ZEV_TOOL_PATH + std::string(":"), "next"},
       1,
       std::string("zev: next: cannot open the printer on ") + ZEV_TOOL_PATH +
           ": it is a regular file, not a serial device; try: name the printer's device as the "
           "port, with a colon after it (/dev/serial/by-id lists the serial devices by name)\n"},
      {{"feed"}, 2, "zev: feed: missing arguments\nTry 'zev feed --help'.\n"},
  };
  setenv("ZEV_PORT_COM9", "/nonexistent/zev-port", 1);
  for (const Case& c : cases) {
    printer.clear_record();
    Finished f = run(c.args);
    EXPECT_EQ(f.status, c.status) << c.err;
    EXPECT_EQ(f.err, c.err);
    if (c.status != 1) {
      EXPECT_EQ(printer.received_size(), 0u) << "the printer was not opened";
    }
  }
  // A printer that is not ready takes no text.
  printer.set_cover_open(true);
  printer.clear_record();
  Finished f = run({"text", "Hello"});
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.err, "zev: text: printing text on COM1: (" + device +
                       ") was refused: the printer is not ready (cover open); try: close the "
                       "cover, then check the printer's status\n");
  ASSERT_TRUE(reached("1D 49 62 00 ")) << "the status check's battery query";
  EXPECT_THAT(sent(), Not(HasSubstr(hex_of("Hello"))));
}

TEST_F(ToolEndToEnd, AJobWhoseBarcodeDataFailsItsCheckPrintsNothing) {
  // The check stage asks the library's own rules, for every symbology, before the open.
  const zev::test::TempDir dir;
  struct Refused {
    std::string line;
    std::string name;
  } refused[] = {
      {"barcode ean13 12ab", "ean13"},
      {"barcode code128 " + std::string(300, 'A'), "code128"},
      {"barcode upce 11234567890", "upce"},
      {"barcode itf 12345", "itf"},
      {"barcode codabar 1234", "codabar"},
      {"barcode code39 lower", "code39"},
      {"barcode qr " + std::string(992, 'x'), "qr"},
  };
  for (const Refused& r : refused) {
    printer.clear_record();
    const std::string job = "text first\n" + r.line + "\ntext last\n";
    Finished f = run({"print", dir.write("job.zev", std::vector<uint8_t>(job.begin(), job.end()))});
    EXPECT_EQ(f.status, 2) << r.name;
    EXPECT_EQ(f.err, "zev: print: line 2: barcode: the data does not fit the rules of " + r.name +
                         " (its length or its characters)\nTry 'zev barcode --help'.\n");
    EXPECT_EQ(printer.received_size(), 0u) << r.name << ": the printer was opened";
  }
  // Data at the limits passes the check and prints.
  printer.clear_record();
  const std::string job =
      "barcode code128 " + std::string(253, 'A') + "\nbarcode ean13 400638133393\n";
  Finished f = run({"print", dir.write("fine.zev", std::vector<uint8_t>(job.begin(), job.end()))});
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_TRUE(reached("1D 6B 49 FF 7B 41 41 ")) << "CODE128 of 253 bytes and its prefix";
  EXPECT_TRUE(reached("1D 6B 43 0C ")) << "EAN-13 of 12 digits";
}

TEST_F(ToolEndToEnd, AJobDecodesEachPictureWhenItsLineRuns) {
  // A PNG whose headers are whole but whose data breaks off passes the check before the open;
  // the library finds the break when the line prints, and sends nothing of the picture.
  const zev::test::TempDir dir;
  std::vector<uint8_t> cut =
      zev::cli::test::png_bytes(64, 64, [](int x, int y) { return uint8_t(x * 4 + y); });
  cut.resize(cut.size() / 2);
  dir.write("cut.png", cut);
  const std::string job = "text first\nimage cut.png\ntext never\n";
  Finished f = run({"print", dir.write("job.zev", std::vector<uint8_t>(job.begin(), job.end()))});
  EXPECT_EQ(f.status, 1);
  EXPECT_THAT(f.err,
              ::testing::StartsWith("zev: print: line 2: image: printing an image on COM1: ("));
  EXPECT_THAT(f.err, HasSubstr("/cut.png does not print: the PNG file breaks off or is damaged"));
  EXPECT_THAT(f.err, ::testing::EndsWith("\nzev: print: stopped at line 2\n"));
  ASSERT_TRUE(printer.wait_until([&] { return count_lines(printer, "LF") >= 1; }, 3s));
  EXPECT_EQ(logged_texts(printer), std::vector<std::string>{"first"});
  EXPECT_EQ(count_lines(printer, "GS v 0"), 0u) << "no raster";
}

TEST_F(ToolEndToEnd, ASilentPrinterFailsWithinTheHandshakeLimits) {
  printer.set_silent(true);
  const auto start = std::chrono::steady_clock::now();
  Finished f = run({"status"});
  EXPECT_EQ(f.status, 1);
  EXPECT_THAT(f.err, ::testing::StartsWith("zev: status: no printer answered on COM1: (" +
                                           printer.device_path() + "): "));
  EXPECT_THAT(f.err, HasSubstr("; try: is the printer switched on"));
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
            "card number: 411111******1111\nname: TEST/CARD\nexpiry: 12/28\n"
            "tracks read: 1, 2 (--show prints them)\n");
  EXPECT_THAT(f.err, HasSubstr("waiting for a card: 20 s left"));
  EXPECT_THAT(f.out + f.err, Not(HasSubstr("4111111111111111")));
  EXPECT_TRUE(printer.wait_armed(false, 2s)) << "the printer's reader was told to stop";

  Tool shown({"card", "--show"});
  ASSERT_TRUE(printer.wait_armed(true, 10s));
  ASSERT_TRUE(printer.swipe(card));
  EXPECT_THAT(shown.finish().out, HasSubstr("card number: 4111111111111111\n"));
}

TEST_F(ToolEndToEnd, CardFromAFullTrackReader) {
  ASSERT_TRUE(printer.set_version_preset("v3"));  // firmware that reports its reader option
  ASSERT_TRUE(printer.set_msr_option(2));         // whole raw track blocks
  Tool tool({"card", "--wait", "20"});
  ASSERT_TRUE(printer.wait_armed(true, 10s));
  ASSERT_TRUE(printer.swipe_full(std::string(zev::cli::kDemoTrack1) + zev::cli::kDemoTrack2));
  Finished f = tool.finish();
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(f.out,
            "card number: 411111******1111\nname: TEST/CARD\nexpiry: 12/28\n"
            "full track read (95 bytes; --show prints it)\n");
  EXPECT_TRUE(printer.wait_armed(false, 2s));
}

TEST_F(ToolEndToEnd, CardFromAnEncipheringReader) {
  printer.set_msr_type('P');
  Tool tool({"card", "--wait", "20"});
  // This reader arms without a command; the printer takes swipes once the program has asked
  // for the reader's setting at open, so the swipe is tried until then.
  ASSERT_TRUE(printer.wait_until(
      [&] {
        return printer.swipe_enciphered({0x10, 0x20, 0x02, 0x05}, zev::sim::sample_payload(280)).ok;
      },
      10s));
  Finished f = tool.finish();
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(f.out, "enciphered record: 286 bytes, header 10 20 02 05\n");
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

TEST_F(ToolEndToEnd, TextInAnyLanguageDrawsAsWritten) {
  // What the printer draws is read back from its log, which it decodes by the code table it
  // was told to use: a text converted for another table reads back wrong.
  struct Case {
    std::string text;
    const char* code_page;  // --codepage
    const char* table;      // --code-table, converted by the library's default for it
  } cases[] = {
      {"Cr\u00E8me br\u00FBl\u00E9e 4,50 \u20AC", "cp858", "19"},
      {"Za\u017C\u00F3\u0142\u0107 g\u0119\u015Bl\u0105 ja\u017A\u0144", "cp852", "18"},
      {"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1 \u03BA\u03CC\u03C3\u03BC\u03B5", "cp737",
       "14"},
      {"\u0421\u044A\u0435\u0448\u044C \u0436\u0435 \u0435\u0449\u0451 \u044D\u0442\u0438\u0445",
       "cp866", "17"},
  };
  // The variable is for the 29 functions only: the tool's text goes out as it does without it.
  setenv("ZEV_CODEPAGE", "BOGUS", 1);
  for (const Case& c : cases) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--codepage", c.code_page}, {"--code-table", c.table}}) {
      std::vector<std::string> args = {"text"};
      args.insert(args.end(), options.begin(), options.end());
      args.push_back(c.text);
      SCOPED_TRACE(c.text + (options.empty() ? "" : " " + options[0]));
      printer.clear_record();
      Finished f = run(args);
      ASSERT_EQ(f.status, 0) << f.err;
      ASSERT_TRUE(printer.wait_until([&] { return count_lines(printer, "LF") >= 1; }, 3s));
      std::string drawn;
      for (const std::string& t : logged_texts(printer)) drawn += t;
      EXPECT_EQ(drawn, c.text);
    }
  }
  unsetenv("ZEV_CODEPAGE");
  // A line in five languages goes out in a table for each, switched inside the line (German,
  // Polish, Greek, Russian, Turkish), and draws whole; read from standard input in pieces as
  // well, it draws the same.
  const std::string mixed =
      "Stra\u00DFe Za\u017C\u00F3\u0142\u0107 \u0391\u03B8\u03AE\u03BD\u03B1 "
      "\u041C\u043E\u0441\u043A\u0432\u0430 kap\u0131 da\u011F";
  for (bool piped : {false, true}) {
    SCOPED_TRACE(piped ? "standard input" : "the command line");
    printer.clear_record();
    const Finished f = piped ? run_with_input({"text", "-"}, mixed + "\n") : run({"text", mixed});
    ASSERT_EQ(f.status, 0) << f.err;
    ASSERT_TRUE(printer.wait_until([&] { return count_lines(printer, "LF") >= 1; }, 3s));
    std::string drawn;
    for (const std::string& t : logged_texts(printer)) drawn += t;
    EXPECT_EQ(drawn, mixed);
    for (const char* table : {"ESC t 18 ", "ESC t 14 ", "ESC t 17 ", "ESC t 13 "}) {
      EXPECT_GE(count_lines(printer, table), 1u) << table << "(German goes with Polish)";
    }
  }
}

TEST_F(ToolEndToEnd, TextCarriesNoCommandsOnlyRawDoes) {
  // A customer's name that holds the drawer pulse (ESC p), a cut (GS V), a reset (ESC @) and a
  // real-time pulse (DLE DC4): as text each control byte prints as '?', whichever way the text
  // comes; tab and carriage return stay.
  const std::string hostile = "A\x1bp0<x B\x1dV0 C\x1b@ D\x10\x14\x01\x01\x01 E\tF\rG";
  const std::string drawn = "A?p0<x B?V0 C?@ D????? EFG";  // the log shows HT and CR apart
  const zev::test::TempDir dir;
  const std::string job = "text --bold '" + hostile + "'\n" + hostile + "\n";
  const std::string job_path = dir.write("job.zev", std::vector<uint8_t>(job.begin(), job.end()));
  struct Case {
    std::vector<std::string> args;
    std::string input;  // standard input
    size_t lines;       // the texts drawn
    const char* why;
  } cases[] = {
      {{"text", hostile}, "", 1, "the words of zev text"},
      {{"text", "-"}, hostile + "\n", 1, "standard input"},
      {{"print", job_path}, "", 2, "a text command and a text line of a job"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    printer.clear_record();
    Finished f = c.input.empty() ? run(c.args) : run_with_input(c.args, c.input);
    ASSERT_EQ(f.status, 0) << f.err;
    ASSERT_TRUE(printer.wait_until([&] { return count_lines(printer, "LF") >= c.lines; }, 3s));
    std::string texts, want;
    for (const std::string& t : logged_texts(printer)) texts += t;
    for (size_t i = 0; i < c.lines; ++i) want += drawn;
    EXPECT_EQ(texts, want);
    EXPECT_EQ(count_lines(printer, "HT"), c.lines);
    EXPECT_EQ(count_lines(printer, "CR"), c.lines);
    for (const char* command : {"ESC p", "GS V", "ESC @", "DLE DC4"}) {
      EXPECT_EQ(count_lines(printer, command), 0u) << command << " reached the printer";
    }
    EXPECT_THAT(sent(), Not(HasSubstr("1B 70 "))) << "no drawer pulse";
    EXPECT_THAT(sent(), Not(HasSubstr("1D 56 "))) << "no cut";
    EXPECT_THAT(sent(), Not(HasSubstr("10 14 "))) << "no real-time pulse";
  }
  // Commands go through raw, as they are.
  printer.clear_record();
  ASSERT_EQ(run({"raw", "1b 70 00 19 fa"}).status, 0);
  EXPECT_TRUE(printer.wait_until([&] { return count_lines(printer, "ESC p") == 1; }, 3s));
}

// A pseudo-terminal in raw mode, for a program's standard error.
class Terminal {
 public:
  Terminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    tcgetattr(slave_, &mode);
    cfmakeraw(&mode);  // what the program writes arrives as it is
    tcsetattr(slave_, TCSANOW, &mode);
  }
  ~Terminal() {
    close(slave_);
    close(master_);
  }
  int program_side() const { return slave_; }
  // What the program wrote, once it has ended.
  std::string written() const {
    std::string text;
    char buffer[4096];
    pollfd fd{master_, POLLIN, 0};
    while (poll(&fd, 1, 100) > 0 && (fd.revents & POLLIN)) {
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
    }
    return text;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

TEST_F(ToolEndToEnd, LongWorkShowsItsProgressOnATerminalOnly) {
  // A job of 24 lines whose replies each take 50 ms, a raw file of 36 KiB, nearly twice
  // what the pseudo-terminal holds, and a picture of 800 rows (a raster of 37.5 KiB), on a
  // slow line: each takes a second or more. The picture's raster goes out in one write, after
  // which its line shows all its rows.
  const zev::test::TempDir dir;
  std::string job;
  for (int i = 0; i < 24; ++i) job += "raw 10 04 01 --reply 1\n";
  const std::string job_path = dir.write("job.zev", std::vector<uint8_t>(job.begin(), job.end()));
  const std::string raw_path = dir.write("bytes.bin", std::vector<uint8_t>(36 * 1024, 0x41));
  const std::string image_path = dir.write(
      "tall.png", zev::test::write_png(384, 800, zev::test::RgbaImage(384 * 800)));
  struct Case {
    std::vector<std::string> args;
    int delay_ms;
    int throttle;
    const char* drawn;  // how the line starts
    const char* last;   // the figures it ends with
    long drawn_at_least;
  } cases[] = {
      {{"print", job_path}, 50, 0, "\rzev: print: ", "\rzev: print: 24/24 lines, ", 2},
      {{"raw", "--file", raw_path}, 0, 12000, "\rzev: raw: ", "\rzev: raw: 36.0 KiB/36.0 KiB, ",
       2},
      {{"image", image_path}, 0, 12000, "\rzev: image: ", "\rzev: image: 800/800 rows, ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    printer.set_delay(std::chrono::milliseconds(c.delay_ms));
    printer.set_throttle(c.throttle);
    const Terminal terminal;
    Finished on_terminal = Tool(c.args, -1, terminal.program_side()).finish();
    EXPECT_EQ(on_terminal.status, 0);
    const std::string shown = terminal.written();
    EXPECT_THAT(shown, ::testing::StartsWith(c.drawn));
    EXPECT_THAT(shown, HasSubstr(c.last));
    EXPECT_THAT(shown, ::testing::EndsWith("/s\n"));
    EXPECT_GE(std::count(shown.begin(), shown.end(), '\r'), c.drawn_at_least)
        << "rewritten as it goes";
  }
  // In a pipe the same job says nothing.
  printer.set_delay(std::chrono::milliseconds(50));
  printer.set_throttle(0);
  Finished in_pipe = run({"print", job_path});
  EXPECT_EQ(in_pipe.status, 0);
  EXPECT_EQ(in_pipe.err, "");
}

TEST_F(ToolEndToEnd, StandardInputAndRawFilesGoOutInOneOpen) {
  Finished text = run_with_input({"text", "-"}, "one\nzwei Stra\u00DFe\nthree");
  ASSERT_EQ(text.status, 0) << text.err;
  ASSERT_TRUE(printer.wait_until([&] { return count_lines(printer, "LF") >= 3; }, 3s));
  EXPECT_EQ(logged_texts(printer), (std::vector<std::string>{"one", "zwei Stra\u00DFe", "three"}));
  EXPECT_EQ(count_lines(printer, "GS I 65"), 1u) << "one handshake";

  // A NUL byte stops the text at its line, which would otherwise print cut short.
  printer.clear_record();
  Finished nul = run_with_input({"text", "-"}, std::string("one\nab\0cd\nthree\n", 16));
  EXPECT_EQ(nul.status, 2);
  EXPECT_EQ(nul.err, "zev: text: line 2 of standard input holds a NUL byte\n");
  ASSERT_TRUE(printer.wait_until([&] { return count_lines(printer, "LF") >= 1; }, 3s));
  EXPECT_EQ(logged_texts(printer), std::vector<std::string>{"one"});

  // 100000 bytes of raw text from a file: far beyond an argument's length.
  printer.clear_record();
  const zev::test::TempDir dir;
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 100000; ++i)
    bytes.push_back(static_cast<uint8_t>(i % 79 == 78 ? '\n' : 'a' + i % 26));
  const std::string file = dir.write("job.bin", bytes);
  Finished raw = run({"raw", "--file", file});
  ASSERT_EQ(raw.status, 0) << raw.err;
  EXPECT_TRUE(printer.wait_until(
      [&] {
        const zev::sim::Bytes received = printer.received();
        return std::search(received.begin(), received.end(), bytes.begin(), bytes.end()) !=
               received.end();
      },
      10s))
      << "the file's bytes arrive whole and in order";
  EXPECT_EQ(count_lines(printer, "GS I 65"), 1u);

  Finished piped = run_with_input({"raw", "--file", "-", "--reply", "1"}, "\x10\x04\x02");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, "12\n");
}

TEST_F(ToolEndToEnd, AHundredMegabyteLineGoesOutInBoundedMemory) {
#if defined(ZEV_TEST_SANITIZED)
  GTEST_SKIP() << "the sanitizers' own memory would be measured";
#endif
  // 100 MB without a line feed through a pipe, "abcde" and a two-byte letter over and over,
  // so that pieces would end inside letters; PC437 prints the letter as one byte.
  constexpr size_t kRepeats = 14285714;
  const std::string pattern = "abcde\u00E9";
  int in[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  Tool tool({"text", "-"}, in[0]);
  close(in[0]);
  std::thread writer([&] {
    std::string block;
    for (size_t i = 0; i < 10000; ++i) block += pattern;
    for (size_t done = 0; done < kRepeats; done += 10000) {
      const size_t count = std::min<size_t>(10000, kRepeats - done) * pattern.size();
      for (size_t off = 0; off < count;) {
        const ssize_t n = write(in[1], block.data() + off, count - off);
        if (n <= 0) break;  // the program is gone; its status tells why
        off += static_cast<size_t>(n);
      }
    }
    close(in[1]);
  });
  Finished f = tool.finish(120s);
  writer.join();
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_EQ(f.err, "");
  EXPECT_LT(f.peak_kib, 64 * 1024) << "peak memory in KiB";
  // Every letter arrived, in pieces, then the one line feed.
  const size_t printed = kRepeats * (pattern.size() - 1);
  const auto text_bytes = [&] {
    size_t sum = 0;
    for (const std::string& line : printer.log_lines()) {
      const size_t open = line.rfind(" (");
      if (line.rfind("text \"", 0) == 0 && open != std::string::npos) {
        sum += std::stoul(line.substr(open + 2));
      }
    }
    return sum;
  };
  EXPECT_TRUE(printer.wait_until([&] { return text_bytes() >= printed; }, 30s)) << text_bytes();
  EXPECT_EQ(text_bytes(), printed);
  EXPECT_TRUE(printer.wait_until([&] { return count_lines(printer, "LF") == 1; }, 3s));
}

TEST_F(ToolEndToEnd, CardHidesTheDiscretionaryDataAndTrackThree) {
  printer.set_msr_type('A');  // a reader that hands out all three tracks
  Tool tool({"card", "--wait", "20"});
  ASSERT_TRUE(printer.wait_armed(true, 10s));
  ASSERT_TRUE(printer.swipe({zev::cli::kDemoTrack1, zev::cli::kDemoTrack2,
                             std::string(";0145555555555555555=724724100000000000030300000=?")}));
  Finished f = tool.finish();
  EXPECT_EQ(f.status, 0) << f.err;
  for (const char* secret : {"4111111111111111", "101000000", "5555555555", "7247241"}) {
    EXPECT_THAT(f.out + f.err, Not(HasSubstr(secret)));
  }
  EXPECT_THAT(f.out, HasSubstr("tracks read: 1, 2, 3"));
}

#if defined(ZEV_HAVE_PAPER)
// The virtual printer with paper, for the tests that look at what was printed.
class PaperEndToEnd : public ::testing::Test {
 protected:
  PaperEndToEnd() : printer(options(&paper)) { printer.export_env("COM1"); }
  static zev::sim::VirtualPrinter::Options options(zev::sim::PngPaper* paper) {
    zev::sim::VirtualPrinter::Options o;
    o.paper = paper;
    return o;
  }
  // Waits for n raster images, then stops the printer so that its paper can be read.
  void finish_rasters(size_t n) {
    ASSERT_TRUE(printer.wait_until([&] { return count_lines(printer, "GS v 0") >= n; }, 10s));
    printer.stop();
  }
  // The share of black dots in a block of the paper.
  double density(int x0, int y0, int w, int h) const {
    int black = 0;
    for (int y = y0; y < y0 + h; ++y) {
      for (int x = x0; x < x0 + w; ++x) black += paper.dot(x, y);
    }
    return double(black) / (w * h);
  }

  zev::sim::PngPaper paper;
  zev::sim::VirtualPrinter printer;
};

TEST_F(PaperEndToEnd, PhotosAndTransparentPicturesPrintDithered) {
  // A PNG of 192 x 100: grey bands of 64, 128 and 192 in its top half, and a bottom half that
  // is black but fully transparent; printed at 384 across it is 384 x 200 dots.
  const uint8_t bands[] = {64, 128, 192};
  const auto grey = [&](int x, int y) { return y < 50 ? bands[x / 64] : uint8_t{0}; };
  const auto alpha = [](int, int y) { return uint8_t(y < 50 ? 255 : 0); };
  // A JPEG photograph: a smooth ramp from black on the left to white on the right, with a
  // flat mid-grey patch in the middle.
  const auto photo = [](int x, int y) {
    if (x >= 300 && x < 500 && y >= 100 && y < 200) return uint8_t{128};
    return static_cast<uint8_t>(x * 255 / 799);
  };
  const zev::test::TempDir dir;
  const std::string png = dir.write("bands.png", zev::cli::test::png_bytes(192, 100, grey, alpha));
  const std::string jpeg = dir.write("photo.jpg", zev::cli::test::jpeg_bytes(800, 300, photo));
  ASSERT_EQ(run({"image", png}).status, 0);
  Finished f = run({"image", jpeg});
  ASSERT_EQ(f.status, 0) << f.err;
  finish_rasters(2);
  ASSERT_GE(paper.height(), 200 + 144);

  for (int band = 0; band < 3; ++band) {
    SCOPED_TRACE("band " + std::to_string(band));
    const double expected = 1.0 - bands[band] / 255.0;
    EXPECT_NEAR(density(band * 128 + 8, 8, 112, 84), expected, 0.03);
    // A mix of dots, not a solid area: every 8 x 8 block has black and white.
    for (int y = 8; y + 8 <= 92; y += 8) {
      const double d = density(band * 128 + 32, y, 8, 8);
      EXPECT_GT(d, 0.0);
      EXPECT_LT(d, 1.0);
    }
  }
  EXPECT_EQ(density(0, 104, 384, 96), 0.0) << "the transparent half prints white";
  // The photograph: 800 x 300 at 384 across is 144 rows; its patch is 96 x 48 dots at
  // (144, 48), and the ramp darkens from left to right.
  EXPECT_NEAR(density(144 + 10, 200 + 48 + 8, 76, 32), 1.0 - 128 / 255.0, 0.04);
  EXPECT_GT(density(20, 200 + 10, 40, 30), 0.8);   // near black on the left
  EXPECT_LT(density(324, 200 + 10, 40, 30), 0.2);  // near white on the right
}

TEST_F(PaperEndToEnd, AJobFilePrintsTheDemoReceiptInOneOpen) {
  Finished f = run({"print", std::string(ZEV_EXAMPLES_DIR) + "/receipt.zev"});
  ASSERT_EQ(f.status, 0) << f.err;
  // The job ends with "Thank you!", its line feed and four more.
  const std::string end = hex_of("!\n\n\n\n\n");
  ASSERT_TRUE(printer.wait_until(
      [&] { return hex(printer.received()).find(end) != std::string::npos; }, 10s));
  EXPECT_EQ(count_lines(printer, "GS I 65"), 1u) << "one handshake for the whole job";
  EXPECT_EQ(count_lines(printer, "DLE EOT 4"), 1u) << "one status check";
  const std::vector<std::string> texts = logged_texts(printer);
  for (const char* line : {"ZEV MOBILE SHOP", "Espresso                    2.40",
                           "TOTAL                      19.90", "Thank you!"}) {
    EXPECT_THAT(texts, ::testing::Contains(line));
  }
  printer.stop();
  EXPECT_GT(density(0, 0, 384, 96), 0.05) << "the logo heads the receipt";
#if defined(ZEV_HAVE_ZXING)
  const std::vector<uint8_t> grey = paper.grey();
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::Code128 | ZXing::BarcodeFormat::QRCode);
  hints.setTryHarder(true);
  std::vector<std::string> read;
  for (const ZXing::Result& r : ZXing::ReadBarcodes(
           ZXing::ImageView(grey.data(), paper.width(), paper.height(), ZXing::ImageFormat::Lum),
           hints)) {
    read.emplace_back(r.bytes().begin(), r.bytes().end());
  }
  EXPECT_THAT(read,
              ::testing::UnorderedElementsAre("RCPT-2026-0001", "https://example.com/r/0001"));
#endif
}

TEST_F(PaperEndToEnd, AJobStopsAtTheLineThatFailed) {
  const zev::test::TempDir dir;
  // The printer sends no reply to a lone NUL byte: the line fails on the printer.
  const std::string job = "text first\nraw 00 --reply 1\ntext never printed\n";
  const std::string path = dir.write("job.zev", std::vector<uint8_t>(job.begin(), job.end()));
  Finished f = run({"print", path});
  EXPECT_EQ(f.status, 1);
  EXPECT_THAT(f.err, HasSubstr("zev: print: line 2: raw: the reply was short: 0 of 1 bytes "
                               "came\n"));
  EXPECT_THAT(f.err, HasSubstr("zev: print: stopped at line 2\n"));
  ASSERT_TRUE(printer.wait_until([&] { return count_lines(printer, "LF") >= 1; }, 3s));
  EXPECT_EQ(logged_texts(printer), std::vector<std::string>{"first"});

  // A line that does not parse stops the job before the printer is opened.
  printer.clear_record();
  const std::string bad = "text ok\nfeed 2\ntext \"not closed\n";
  Finished stopped =
      run({"print", dir.write("bad.zev", std::vector<uint8_t>(bad.begin(), bad.end()))});
  EXPECT_EQ(stopped.status, 2);
  EXPECT_EQ(stopped.err, "zev: print: line 3: a quote \" is not closed\n");
  EXPECT_EQ(printer.received_size(), 0u);
}
#endif

}  // namespace
