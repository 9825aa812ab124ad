// SPDX-License-Identifier: MIT
// The virtual printer's answers to the status and information commands that documented
// printers answer, over its pseudo-terminal: each query gets the bytes such a printer sends,
// and the ones it holds no answer for get none.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "sim/tests/host_link.h"
#include "sim/virtual_printer.h"

namespace zev::sim {
namespace {

using host::Bytes;
using host::HostLink;
using std::chrono::milliseconds;

TEST(Answers, DocumentedQueriesGetTheirRepliesAndOthersNone) {
  struct Row {
    const char* why;
    Bytes query;
    Bytes reply;  // empty: none comes
  };
  const Row rows[] = {
      {"GS I 33, type information", {0x1D, 0x49, 0x21}, {0x3D, 0x21, 0x02, 0x00}},
      {"GS I 35, information not held", {0x1D, 0x49, 0x23}, {0x3D, 0x23, 0x00}},
      {"GS I 96", {0x1D, 0x49, 0x60}, {0x3D, 0x60, 0x00}},
      {"GS I 110", {0x1D, 0x49, 0x6E}, {0x3D, 0x6E, 0x00}},
      {"GS I 111, model-dependent", {0x1D, 0x49, 0x6F}, {}},
      {"GS I 112, model-dependent", {0x1D, 0x49, 0x70}, {}},
      {"GS ( H fn 48, process ID",
       {0x1D, 0x28, 0x48, 0x06, 0x00, 0x30, 0x30, '0', '4', '2', '7'},
       {0x37, 0x22, '0', '4', '2', '7', 0x00}},
      {"GS ( H fn 49, no reply", {0x1D, 0x28, 0x48, 0x03, 0x00, 0x31, 0x30, 0x01}, {}},
      {"DLE DC4 2 1 8, power-off notice", {0x10, 0x14, 0x02, 0x01, 0x08}, {0x3B, 0x30, 0x00}},
      {"DLE DC4 2 with other parameters", {0x10, 0x14, 0x02, 0x00, 0x00}, {}},
      {"DLE DC4 8, clear response",
       {0x10, 0x14, 0x08, 0x01, 0x03, 0x14, 0x01, 0x06, 0x02, 0x08},
       {0x37, 0x25, 0x00}},
      {"ESC u 0, drawer status", {0x1B, 0x75, 0x00}, {0x00}},
      {"ESC v, paper sensor status", {0x1B, 0x76}, {0x00}},
  };
  VirtualPrinter printer;
  HostLink host(printer.device_path());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    ASSERT_TRUE(host.send(r.query));
    if (r.reply.empty()) {
      EXPECT_TRUE(host.drain(milliseconds(150)).empty());
    } else {
      EXPECT_EQ(host.receive(r.reply.size(), host::kReply), r.reply);
      EXPECT_TRUE(host.drain(milliseconds(20)).empty());
    }
  }
  EXPECT_FALSE(printer.armed());
}

}  // namespace
}  // namespace zev::sim
