// SPDX-License-Identifier: MIT
// Pages and jobs: a network job that closes its connection ends its page with --page-per-job,
// the PNG is written at each job's end, and the pages kept for the live preview carry their
// pictures and their own log lines.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "sim/tests/host_link.h"
#include "sim/tests/paged_printer.h"
#include "sim/virtual_printer.h"

#if defined(ZEV_HAVE_PAPER)
#include "png_paper.h"

namespace zev::sim {
namespace {

using host::Bytes;
using host::HostLink;
using std::chrono::milliseconds;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::string_literals;

constexpr milliseconds kJobWait{3000};

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Sends one job on its own TCP connection and closes it.
void send_job(int port, const std::string& bytes) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

struct JobCase {
  bool page_per_job;
  int pages_cut;        // after the three jobs
  const char* written;  // a page file there as soon as the first job has closed
  const char* why;
};

class Jobs : public ::testing::TestWithParam<JobCase> {};

TEST_P(Jobs, AClosedConnectionEndsItsPageOnlyWhenAsked) {
  const JobCase& c = GetParam();
  const std::string base = ::testing::TempDir() + "/zev_sim_jobs_" + std::to_string(getpid()) +
                           (c.page_per_job ? "_per_job" : "_plain");
  PngPaper paper;
  VirtualPrinter::Options o;
  o.tcp = "127.0.0.1:0";
  o.paper = &paper;
  o.png = base + "-%d.png";
  o.write_png = [&paper](const std::string& path) { return paper.write_png(path); };
  o.page_per_job = c.page_per_job;
  VirtualPrinter printer(o);
  // A job without a cut, one that ends in a cut, and one that prints nothing.
  send_job(printer.tcp_port(), "first job\n");
  EXPECT_TRUE(printer.wait_until([&] { return exists(base + c.written); }, kJobWait)) << c.why;
  send_job(printer.tcp_port(), "second job\n\x1dV\x00"s);
  send_job(printer.tcp_port(), "");
  ASSERT_TRUE(printer.wait_until(
      [&] {
        int closed = 0;
        for (const std::string& line : printer.log_lines())
          closed += line.find(" closed") != std::string::npos;
        return closed == 3;
      },
      kJobWait));
  printer.stop();
  EXPECT_EQ(paper.pages_cut(), c.pages_cut) << c.why;
  for (int page = 1; page <= 3; ++page)
    std::remove((base + "-" + std::to_string(page) + ".png").c_str());
}

INSTANTIATE_TEST_SUITE_P(
    PagePerJob, Jobs,
    ::testing::Values(JobCase{true, 2, "-1.png", "each job its own page, no empty one"},
                      JobCase{false, 1, "-1.png",
                              "one page until the cut, written at the job's end"}),
    [](const auto& row) { return row.param.page_per_job ? "PerJob" : "Plain"; });

TEST(KeptPages, EachPageKeepsItsPictureAndItsOwnLogLines) {
  test::PagedPrinter paged;
  VirtualPrinter& printer = paged.printer;
  HostLink host(printer.device_path());
  ASSERT_TRUE(host.send({'o', 'n', 'e', 0x0A, 0x1D, 0x56, 0x00, 't', 'w', 'o', 0x0A}));
  ASSERT_TRUE(printer.wait_until([&] { return printer.pages_finished() == 1; }, kJobWait));
  const auto first = printer.page(0), current = printer.page(1);
  ASSERT_TRUE(first && current);
  EXPECT_THAT(first->log, Contains(HasSubstr("\"one\"")));
  EXPECT_THAT(first->log, Contains(HasSubstr("full cut")));
  EXPECT_THAT(first->log, Not(Contains(HasSubstr("\"two\""))));
  EXPECT_THAT(current->log, Contains(HasSubstr("\"two\"")));
  EXPECT_THAT(current->log, Not(Contains(HasSubstr("\"one\""))));
  for (const auto& p : {first, current})
    EXPECT_EQ(std::string(p->png.begin(), p->png.begin() + 4), "\x89PNG");
  EXPECT_NE(first->png, current->png);
  EXPECT_FALSE(printer.page(2).has_value());
  // A cut by hand finishes the page in progress; with the paper out there is nothing to cut.
  EXPECT_TRUE(printer.cut_page());
  ASSERT_EQ(printer.pages_finished(), 2u);
  EXPECT_THAT(printer.page(1)->log, Contains(HasSubstr("\"two\"")));
  EXPECT_THAT(printer.page(1)->log, Contains("control: paper cut by hand"));
  EXPECT_THAT(printer.page(2)->log, Not(Contains(HasSubstr("\"two\""))));
  printer.set_paper_end(true);
  ASSERT_TRUE(host.send({0x10, 0x04, 0x01}));
  ASSERT_EQ(host.receive(1, host::kReply).size(), 1u);
  EXPECT_FALSE(printer.cut_page());
  EXPECT_EQ(printer.pages_finished(), 2u);
}

}  // namespace
}  // namespace zev::sim
#endif
