// SPDX-License-Identifier: MIT
// The backend's job loop on a stand-in printer: every byte reaches the printer in order, the
// printer is checked before, between pages (the filter's drain requests on the side channel)
// and after the job, conditions are waited out, and a printer that goes away hands the job
// back to CUPS for a later try instead of completing it.
#include "job.h"

#include <cups/backend.h>
#include <cups/sidechannel.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace zev::cups {
namespace {

struct Answer {
  int32_t result;  // 0: answered
  int32_t state;
};

// Records what the job does, in order: "open", "status", "print N", "close".
class FakePrinter final : public Printer {
 public:
  int32_t open_result = 0;
  std::deque<Answer> answers;     // status answers in turn; the last one repeats
  size_t print_limit = SIZE_MAX;  // bytes taken before print fails
  std::vector<std::string> events;
  std::string printed;

  int32_t open(const std::string&, uint32_t) override {
    events.push_back("open");
    return open_result;
  }
  int32_t status(int32_t& state, int32_t& battery) override {
    events.push_back("status");
    const Answer a = answers.empty() ? Answer{0, ZEV_STATE_READY} : answers.front();
    if (answers.size() > 1) answers.pop_front();
    state = a.state;
    battery = 7;
    return a.result;
  }
  int32_t print(const uint8_t* data, size_t size) override {
    if (printed.size() + size > print_limit) return 300;
    events.push_back("print " + std::to_string(size));
    printed.append(reinterpret_cast<const char*>(data), size);
    return 0;
  }
  std::string error_message() const override { return message; }
  void close() override { events.push_back("close"); }

  std::string message;  // what the library would say about the last failure
};

struct JobRun {
  int result;
  std::string messages;
};

volatile std::sig_atomic_t g_not_cancelled = 0;

// Runs the job on `input` against the printer, its messages captured.
std::pair<int, std::string> run_on(FakePrinter& printer, int input, bool side_channel) {
  char* text = nullptr;
  size_t length = 0;
  std::FILE* messages = open_memstream(&text, &length);
  JobSettings settings;
  settings.port = "COM1:";
  settings.poll_interval_ms = 1;
  settings.side_channel = side_channel;
  const int result = Job(printer, settings, g_not_cancelled, messages).run(input);
  std::fclose(messages);
  std::string said(text, length);
  free(text);
  return {result, said};
}

// Runs a job whose input is `data`, written from a thread so that a large one does not fill
// the pipe first.
JobRun run_job(FakePrinter& printer, const std::string& data) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  // A job that ends early leaves the rest unread: the writer then meets a closed pipe.
  std::signal(SIGPIPE, SIG_IGN);
  std::thread writer([&] {
    size_t written = 0;
    while (written < data.size()) {
      const ssize_t n = write(fds[1], data.data() + written, data.size() - written);
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
    close(fds[1]);
  });
  const auto [result, messages] = run_on(printer, fds[0], false);
  close(fds[0]);
  writer.join();
  return {result, messages};
}

std::string job_data(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  return data;
}

TEST(Job, EveryByteReachesAReadyPrinterAndTheJobEndsWithACheck) {
  FakePrinter printer;
  const std::string data = job_data(300000);
  const JobRun run = run_job(printer, data);
  EXPECT_EQ(run.result, CUPS_BACKEND_OK);
  EXPECT_EQ(printer.printed, data);
  ASSERT_GE(printer.events.size(), 4u);
  EXPECT_EQ(printer.events[0], "open");
  EXPECT_EQ(printer.events[1], "status");
  EXPECT_EQ(printer.events[printer.events.size() - 2], "status") << "checked after the last byte";
  EXPECT_EQ(printer.events.back(), "close");
  EXPECT_NE(run.messages.find("STATE: -cover-open-error"), std::string::npos) << run.messages;
}

// The ERROR: line of a run: the job's and the printer's message in CUPS.
std::string error_line(const std::string& messages) {
  const size_t at = messages.find("ERROR: ");
  if (at == std::string::npos) return "";
  return messages.substr(at, messages.find('\n', at) - at);
}

// The job goes back to CUPS, with a line that says so and then the library's words for why.
TEST(Job, APrinterThatIsNotThereOrGoesAwayHandsTheJobBack) {
  const std::string not_opened =
      "ERROR: The printer on COM1: did not open; the job stays queued and will be sent again.";
  const std::string lost =
      "ERROR: The printer on COM1: stopped answering; the job stays queued and will be sent "
      "again.";
  struct Case {
    int32_t open_result;
    std::deque<Answer> answers;
    size_t print_limit;
    std::string message;  // the library's
    std::string line;
    const char* why;
  };
  const Case cases[] = {
      {101, {}, SIZE_MAX, "", not_opened, "the port does not open"},
      {301, {}, SIZE_MAX, "", not_opened, "the printer does not answer the handshake"},
      {0, {{301, 0}}, SIZE_MAX, "", lost, "the printer does not answer the first check"},
      {0, {}, 40000, "", lost, "the printer stops taking bytes mid-job"},
      {0,
       {{0, ZEV_STATE_READY}, {301, 0}},
       SIZE_MAX,
       "",
       lost,
       "silent after the last byte: not done"},
      {101,
       {},
       SIZE_MAX,
       "cannot open the printer on COM1: (/dev/ttyS0): there is no such device; try: set "
       "ZEV_PORT_COM1 to the printer's device",
       not_opened +
           " Cannot open the printer on COM1: (/dev/ttyS0): there is no such device; try: set "
           "ZEV_PORT_COM1 to the printer's device.",
       "the open's message, begun in capitals and ended by a full stop"},
      {0,
       {},
       1000,
       "sending to the printer on COM1: failed; try: is the printer switched on and connected?",
       lost + " Sending to the printer on COM1: failed; try: is the printer switched on and "
              "connected?",
       "a failed print's message, a question kept as it is"},
  };
  for (const Case& c : cases) {
    FakePrinter printer;
    printer.open_result = c.open_result;
    printer.answers = c.answers;
    printer.print_limit = c.print_limit;
    printer.message = c.message;
    const JobRun run = run_job(printer, job_data(100000));
    EXPECT_EQ(run.result, CUPS_BACKEND_RETRY) << c.why;
    EXPECT_EQ(error_line(run.messages), c.line) << c.why << "\n" << run.messages;
  }
}

TEST(Job, ConditionsAreWaitedOutBeforeAnythingIsSent) {
  FakePrinter printer;
  printer.answers = {{0, ZEV_STATE_COVER_OPEN},
                     {0, ZEV_STATE_COVER_OPEN | ZEV_STATE_PAPER_END},
                     {0, ZEV_STATE_PAPER_END},
                     {0, ZEV_STATE_READY}};
  const JobRun run = run_job(printer, "receipt");
  EXPECT_EQ(run.result, CUPS_BACKEND_OK);
  EXPECT_EQ(printer.printed, "receipt");
  const std::vector<std::string> start(printer.events.begin(), printer.events.begin() + 6);
  EXPECT_EQ(start,
            (std::vector<std::string>{"open", "status", "status", "status", "status", "print 7"}));
  const size_t opened = run.messages.find("STATE: +cover-open-error");
  const size_t closed = run.messages.find("STATE: -cover-open-error", opened);
  EXPECT_NE(opened, std::string::npos) << run.messages;
  EXPECT_NE(closed, std::string::npos) << run.messages;
  EXPECT_NE(run.messages.find("STATE: +media-empty-error"), std::string::npos) << run.messages;
}

// The filter's side of the side channel, in a child process as CUPS runs it: two pages, each
// followed by a drain request; the child's exit status is the number of drains not answered OK.
pid_t start_filter(const int sides[2], const int data[2], const std::string& page1,
                   const std::string& page2) {
  const pid_t child = fork();
  if (child != 0) return child;
  std::signal(SIGPIPE, SIG_IGN);
  // The other end is closed first: either end may be descriptor 4 already.
  close(sides[0]);
  if (sides[1] != CUPS_SC_FD) dup2(sides[1], CUPS_SC_FD);
  close(data[0]);
  const int output = data[1];
  int failed = 0;
  for (const std::string* page : {&page1, &page2}) {
    if (write(output, page->data(), page->size()) != static_cast<ssize_t>(page->size())) {
      ++failed;
      break;
    }
    char reply[64];
    int length = sizeof reply;
    if (cupsSideChannelDoRequest(CUPS_SC_CMD_DRAIN_OUTPUT, reply, &length, 30.0) !=
        CUPS_SC_STATUS_OK) {
      ++failed;
    }
  }
  close(output);
  _exit(failed);
}

struct SideChannelRun {
  int result;
  int filter_failures;
  std::string messages;
};

SideChannelRun run_with_filter(FakePrinter& printer, const std::string& page1,
                               const std::string& page2) {
  int sides[2];
  int data[2];
  EXPECT_EQ(socketpair(AF_LOCAL, SOCK_STREAM, 0, sides), 0);
  EXPECT_EQ(pipe(data), 0);
  const pid_t filter = start_filter(sides, data, page1, page2);
  close(sides[1]);
  close(data[1]);
  // The backend's end becomes descriptor 4, where libcups looks for it.
  if (sides[0] != CUPS_SC_FD) {
    dup2(sides[0], CUPS_SC_FD);
    close(sides[0]);
  }
  const auto [result, messages] = run_on(printer, data[0], true);
  close(CUPS_SC_FD);
  close(data[0]);
  int status = 0;
  waitpid(filter, &status, 0);
  return {result, WIFEXITED(status) ? WEXITSTATUS(status) : -1, messages};
}

TEST(Job, ThePrinterIsCheckedAtEachPageEndTheFilterMarks) {
  FakePrinter printer;
  const std::string page1 = job_data(5000);
  const std::string page2 = job_data(3000);
  // Ready at the start, the cover open at the first page's end until a check later.
  printer.answers = {{0, ZEV_STATE_READY}, {0, ZEV_STATE_COVER_OPEN}, {0, ZEV_STATE_READY}};
  const SideChannelRun run = run_with_filter(printer, page1, page2);
  EXPECT_EQ(run.result, CUPS_BACKEND_OK);
  EXPECT_EQ(run.filter_failures, 0);
  EXPECT_EQ(printer.printed, page1 + page2);
  EXPECT_EQ(printer.events,
            (std::vector<std::string>{"open", "status", "print 5000", "status", "status",
                                      "print 3000", "status", "status", "close"}))
      << "the first page goes out before its check, the second waits for the cover";
  const size_t page_one = run.messages.find("PAGE: 1 1");
  EXPECT_NE(page_one, std::string::npos) << run.messages;
  EXPECT_NE(run.messages.find("PAGE: 2 1", page_one), std::string::npos) << run.messages;
}

TEST(Job, APrinterLostAtAPageEndFailsTheDrainAndHandsTheJobBack) {
  FakePrinter printer;
  printer.answers = {{0, ZEV_STATE_READY}, {301, 0}};
  const SideChannelRun run = run_with_filter(printer, job_data(2000), job_data(2000));
  EXPECT_EQ(run.result, CUPS_BACKEND_RETRY);
  EXPECT_GE(run.filter_failures, 1) << "the filter hears that its page did not get through";
  EXPECT_EQ(run.messages.find("PAGE:"), std::string::npos) << "no page counted: " << run.messages;
}

}  // namespace
}  // namespace zev::cups
