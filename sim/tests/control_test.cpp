// SPDX-License-Identifier: MIT
// Control commands of the virtual printer: the line parser, each command's answer and effect,
// the control socket, and the program's link, environment line and clean stop.
#include "sim/control.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "sim/tests/descriptors.h"
#include "sim/tests/host_link.h"
#include "sim/tests/program.h"
#include "sim/virtual_printer.h"

namespace zev::sim {
namespace {

using host::HostLink;
using std::chrono::milliseconds;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

TEST(SplitCommandLine, WordsQuotesAndEscapes) {
  struct Row {
    const char* line;
    std::vector<std::string> words;
  };
  const Row rows[] = {
      {"", {}},
      {"  state  ", {"state"}},
      {"swipe --track1 'A B' --track2 \"C D\"", {"swipe", "--track1", "A B", "--track2", "C D"}},
      {R"(version-text a\ b\'c)", {"version-text", "a b'c"}},
      {"x ''", {"x", ""}},
      {"a\tb\r\n", {"a", "b"}},
  };
  for (const Row& r : rows) {
    const auto words = split_command_line(r.line);
    ASSERT_TRUE(words.has_value()) << r.line;
    EXPECT_EQ(*words, r.words) << r.line;
  }
  EXPECT_FALSE(split_command_line("swipe --track1 'open").has_value());
  EXPECT_FALSE(split_command_line("x \\").has_value());
}

TEST(ControlCommands, BadCommandsGetAClearError) {
  VirtualPrinter printer;
  const char* bad[] = {
      "",
      "nonsense",
      "battery",
      "battery 10",
      "battery -1",
      "battery 3x",
      "cover ajar",
      "paper gone",
      "error maybe",
      "msr-option 4",
      "msr-type",
      "msr-type 0xZZ",
      "track-setting 0 x",
      "split 0",
      "delay -5",
      "throttle x",
      "version nope",
      "swipe --track4 x",
      "swipe --track1",
      "swipe-raw zz",
      "swipe-enc --header 0102",
      "swipe --pieces 0 --track1 x",
      "\"open",
      "state extra",
      "silent maybe",
  };
  for (const char* line : bad)
    EXPECT_THAT(run_control_command(printer, line), StartsWith("error: ")) << line;
  // Nothing of the bad commands changed the profile.
  const Profile p = printer.profile();
  EXPECT_EQ(p.battery, '5');
  EXPECT_EQ(p.msr_option, 0);
  EXPECT_FALSE(p.cover_open);
}

TEST(ControlCommands, ProfileCommandsChangeTheReplies) {
  VirtualPrinter printer;
  HostLink host(printer.device_path());
  struct Row {
    const char* command;
    Bytes query;
    Bytes reply;
  };
  const Row rows[] = {
      {"cover open", {0x10, 0x04, 0x02}, {0x16}},
      {"cover closed", {0x10, 0x04, 0x02}, {0x12}},
      {"error on", {0x10, 0x04, 0x02}, {0x52}},
      {"error off", {0x10, 0x04, 0x02}, {0x12}},
      {"paper near-end", {0x10, 0x04, 0x04}, {0x1E}},
      {"paper end", {0x10, 0x04, 0x04}, {0x7E}},
      {"paper ok", {0x10, 0x04, 0x04}, {0x12}},
      {"battery 7", {0x1D, 0x49, 0x62, 0x00}, {0x37, 0x62, '7', 0x00}},
      {"battery-byte 20", {0x1D, 0x49, 0x62, 0x00}, {0x37, 0x62, 0x20, 0x00}},
      {"msr-type A", {0x1B, 0x4D, 0x49}, {0x37, 0x80, 'A', 0x00}},
      {"msr-type 0x60", {0x1B, 0x4D, 0x49}, {0x37, 0x80, 0x60, 0x00}},
      {"version old", {0x1D, 0x49, 0x41}, {'_', 'V', 'E', 'R', ' ', 'V', '0', '.', '5', '4', 0}},
      {"version-text 'V 1'", {0x1D, 0x49, 0x41}, {'V', ' ', '1', 0}},
      {"track-setting 2 AB",
       {0x08, 0x4D, 0x53, 0x02, 0x00, 0x34, 0x32},
       {0x37, 0x81, '2', 'A', 'B', 0}},
  };
  for (const Row& r : rows) {
    EXPECT_THAT(run_control_command(printer, r.command), StartsWith("ok")) << r.command;
    ASSERT_TRUE(host.send(r.query));
    EXPECT_THAT(host.receive(r.reply.size(), milliseconds(1000)), ElementsAreArray(r.reply))
        << r.command;
  }
  EXPECT_THAT(run_control_command(printer, "msr-option 2"), StartsWith("ok"));
  ASSERT_TRUE(host.send({0x08, 0x5E, 0x45, 0x02, 0x00, 0x04, 0x08}));
  const Bytes option = host.receive(11, milliseconds(1000));
  ASSERT_EQ(option.size(), 11u);
  EXPECT_EQ(option[3], '1');
  EXPECT_EQ(option[4], '0');
}

TEST(ControlCommands, FaultAndSwipeCommands) {
  VirtualPrinter printer;
  HostLink host(printer.device_path());
  EXPECT_THAT(run_control_command(printer, "silent on"), StartsWith("ok"));
  ASSERT_TRUE(host.send({0x10, 0x04, 0x02}));
  EXPECT_TRUE(host.drain(milliseconds(100)).empty());
  EXPECT_THAT(run_control_command(printer, "silent off"), StartsWith("ok"));
  EXPECT_THAT(run_control_command(printer, "short on"), StartsWith("ok"));
  ASSERT_TRUE(host.send({0x1B, 0x4D, 0x49}));
  EXPECT_EQ(host.receive(3, milliseconds(1000)).size(), 3u);
  EXPECT_TRUE(host.drain(milliseconds(50)).empty()) << "the reply is one byte short";
  EXPECT_THAT(run_control_command(printer, "short off"), StartsWith("ok"));
  EXPECT_THAT(run_control_command(printer, "garble on status battery"), StartsWith("ok"));
  ASSERT_TRUE(host.send({0x1B, 0x4D, 0x49}));
  EXPECT_THAT(host.receive(4, milliseconds(1000)), ElementsAreArray(Bytes{0x37, 0x80, '0', 0}));
  ASSERT_TRUE(host.send({0x10, 0x04, 0x02}));
  EXPECT_THAT(host.receive(1, milliseconds(1000)), ElementsAreArray(Bytes{0xED}));
  EXPECT_THAT(run_control_command(printer, "garble off all"), StartsWith("ok"));

  EXPECT_THAT(run_control_command(printer, "swipe --track2 ';4111111111111111=2812?'"),
              HasSubstr("not armed"));
  ASSERT_TRUE(host.send({0x1B, 0x4D, 0x48}));
  ASSERT_TRUE(printer.wait_armed(true, milliseconds(1000)));
  EXPECT_EQ(run_control_command(printer, "armed"), "ok armed");
  const std::string answer =
      run_control_command(printer, "swipe --track2 ';4111111111111111=2812?' --pieces 2 --gap 10");
  EXPECT_THAT(answer, StartsWith("ok"));
  EXPECT_EQ(answer.find("4111111111111111"), std::string::npos) << answer;
  const Bytes expected = plain_packet({{}, ";4111111111111111=2812?", {}});
  EXPECT_THAT(host.receive(expected.size(), milliseconds(1000)), ElementsAreArray(expected));

  EXPECT_THAT(run_control_command(printer, "swipe-enc --header 10200700 --payload-len 280"),
              StartsWith("ok"));
  EXPECT_EQ(host.receive(285, milliseconds(1000)).size(), 285u);
  EXPECT_THAT(run_control_command(printer, "swipe-raw '02 41 03 0A'"), StartsWith("ok"));
  EXPECT_THAT(host.receive(4, milliseconds(1000)), ElementsAreArray(Bytes{0x02, 0x41, 0x03, 0x0A}));

  bool quit = false;
  EXPECT_EQ(run_control_command(printer, "quit", [&] { quit = true; }), "ok bye");
  EXPECT_TRUE(quit);
  EXPECT_THAT(run_control_command(printer, "hangup"), StartsWith("ok"));
  EXPECT_TRUE(printer.hung_up());
  EXPECT_THAT(run_control_command(printer, "swipe-full x"), HasSubstr("hung up"));
}

// One client line in, one answer line out.
class SocketClient {
 public:
  explicit SocketClient(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    // The server may still be starting: try for a while.
    for (int i = 0; i < 200; ++i) {
      if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        connected_ = true;
        break;
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
  }
  ~SocketClient() { close(fd_); }
  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  std::string ask(const std::string& line) {
    const std::string out = line + "\n";
    if (send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()))
      return "(send failed)";
    std::string answer;
    char c;
    while (recv(fd_, &c, 1, 0) == 1) {
      if (c == '\n') return answer;
      answer += c;
    }
    return answer + "(closed)";
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

TEST(ControlSocket, AnswersEachLineAndIsForTheOwnerOnly) {
  VirtualPrinter printer;
  const std::string path = ::testing::TempDir() + "/zev_sim_ctl_" + std::to_string(getpid());
  const std::set<int> before = test::open_descriptors();
  {
    ControlSocket server(printer, path);
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    SocketClient a(path), b(path);
    ASSERT_TRUE(a.connected());
    ASSERT_TRUE(b.connected());
    EXPECT_EQ(a.ask("battery 2"), "ok battery 2");
    EXPECT_EQ(b.ask("bogus"), "error: unknown command bogus (try help)");
    EXPECT_EQ(a.ask(std::string(20000, 'x')), "error: line longer than 16384 bytes");
    EXPECT_EQ(a.ask("armed"), "ok not armed");
    EXPECT_EQ(printer.profile().battery, '2');
    // Neither the listening socket, its wake-up pipe nor a client's connection may stay open
    // in a program started meanwhile.
    EXPECT_THAT(test::inherited_since(before), IsEmpty());
  }
  EXPECT_NE(access(path.c_str(), F_OK), 0) << "the socket file is removed at stop";
}

TEST(ControlSocket, AClientThatNeverReadsCannotHoldItUp) {
  VirtualPrinter printer;
  const std::string path = ::testing::TempDir() + "/zev_sim_ctl_full_" + std::to_string(getpid());
  ControlSocket server(printer, path);
  SocketClient client(path);
  ASSERT_TRUE(client.connected());
  // Far more answers than the socket buffers hold, none of them read.
  std::string lines;
  for (int i = 0; i < 3000; ++i) lines += "help\n";
  ASSERT_EQ(send(client.fd(), lines.data(), lines.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(lines.size()));
  std::this_thread::sleep_for(milliseconds(200));
  auto stopped = std::async(std::launch::async, [&] { server.stop(); });
  const bool in_time = stopped.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!in_time) shutdown(client.fd(), SHUT_RDWR);  // lets a stuck server go, then fail
  EXPECT_TRUE(in_time) << "the server stayed blocked on the client";
  // A well-behaved client on a fresh server is still served.
  ControlSocket again(printer, path);
  SocketClient other(path);
  EXPECT_EQ(other.ask("armed"), "ok not armed");
}

#if defined(ZEV_VIRTUAL_PRINTER_EXE)
// The program: started with a link, it prints the environment line, serves its control socket
// and ends cleanly on a signal, removing the link and the socket.
using test::Program;

class ProgramTest : public ::testing::TestWithParam<int> {};

TEST_P(ProgramTest, PublishesTheLinkAndStopsCleanly) {
  const std::string dir = ::testing::TempDir() + "/zev_sim_prog_" + std::to_string(getpid()) + "_" +
                          std::to_string(GetParam());
  const std::string link = dir + "/COM3";
  Program program({"--link", link, "--battery", "4", "--version", "v2"});
  ASSERT_GT(program.pid, 0);
  EXPECT_EQ(program.line(), "ZEV_PORT_COM3=" + link);
  EXPECT_EQ(program.line(), "ZEV_VIRTUAL_PRINTER_CONTROL=" + link + ".ctl");
  char target[256] = {};
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_THAT(std::string(target), StartsWith("/dev/pts/"));

  // The options reached the printer, and the line answers through the link.
  HostLink host(link);
  ASSERT_TRUE(host.send({0x1D, 0x49, 0x62, 0x00}));
  EXPECT_THAT(host.receive(4, milliseconds(1000)), ElementsAreArray(Bytes{0x37, 0x62, '4', 0}));
  SocketClient client(link + ".ctl");
  ASSERT_TRUE(client.connected());
  EXPECT_THAT(client.ask("state"), HasSubstr("firmware 11070"));

  EXPECT_EQ(program.stop(GetParam()), 0);
  EXPECT_NE(access(link.c_str(), F_OK), 0);
  EXPECT_NE(access((link + ".ctl").c_str(), F_OK), 0);
  rmdir(dir.c_str());
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramTest, ::testing::Values(SIGINT, SIGTERM));

TEST(Program, TakesCommandsOnStandardInput) {
  Program program({"--stdin", "--name", "TEST5"}, true);
  const std::string env = program.line();
  ASSERT_THAT(env, StartsWith("ZEV_PORT_TEST5=/dev/pts/")) << "without a link: the device";
  program.type("battery 8");
  EXPECT_EQ(program.line(), "ok battery 8");
  program.type("swipe --track9 x");
  EXPECT_EQ(program.line(), "error: unknown option --track9");
  HostLink host(env.substr(env.find('=') + 1));
  ASSERT_TRUE(host.send({0x1D, 0x49, 0x62, 0x00}));
  EXPECT_THAT(host.receive(4, milliseconds(1000)), ElementsAreArray(Bytes{0x37, 0x62, '8', 0}));
  program.type("quit");
  EXPECT_EQ(program.line(), "ok bye");
  EXPECT_EQ(program.stop(0), 0);
}

TEST(Program, QuitCommandEndsItAndBadOptionsAreRefused) {
  const std::string link = ::testing::TempDir() + "/zev_sim_quit_" + std::to_string(getpid());
  {
    Program program({"--link", link});
    ASSERT_EQ(program.line(), "ZEV_PORT_" + link.substr(link.rfind('/') + 1) + "=" + link);
    SocketClient client(link + ".ctl");
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.ask("quit"), "ok bye");
    EXPECT_EQ(program.stop(0), 0);  // signal 0 only probes; the program ends by itself
    EXPECT_NE(access(link.c_str(), F_OK), 0);
  }
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--battery", "12"}, std::vector<std::string>{"--bogus"},
        std::vector<std::string>{"--link"}}) {
    Program program(args);
    EXPECT_EQ(program.stop(0), 2) << args[0];
  }
}
#endif

}  // namespace
}  // namespace zev::sim
