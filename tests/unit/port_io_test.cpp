// SPDX-License-Identifier: MIT
// The link's writes, one for a whole operation, and reads with their attempts and pauses, over
// the scripted port.
#include <gtest/gtest.h>

#include "link/link.h"
#include "support/fake_clock.h"
#include "support/scripted_port.h"

namespace zev::test {
namespace {

class PortIoTest : public ::testing::Test {
 protected:
  // A link over a new port.
  void use_port(std::shared_ptr<ScriptedPort> fresh, uint32_t timeout_ms = 1000) {
    port = std::move(fresh);
    link = std::make_unique<Link>(port, timeout_ms);
  }

  FakeClock clock;
  std::shared_ptr<ScriptedPort> port = std::make_shared<ScriptedPort>();
  std::unique_ptr<Link> link = std::make_unique<Link>(port, 1000);
};

struct WriteCase {
  uint32_t count;
  size_t short_call;  // 0: none
  size_t short_take;
  uint32_t result;
  std::vector<size_t> calls;
  const char* why;
};

TEST_F(PortIoTest, WriteHandsThePortOneWriteUpToItsLimitAndStopsAtAShortOne) {
  constexpr uint32_t kPiece = kWritePiece;
  const WriteCase cases[] = {
      {0, 0, 0, 0, {}, "nothing to send, no write call"},
      {1, 0, 0, 1, {1}, "one byte, one write"},
      {300, 0, 0, 300, {300}, "more than the protocol's 128-byte pieces, still one write"},
      {kPiece, 0, 0, kPiece, {kPiece}, "exactly one write's most"},
      {kPiece + 1, 0, 0, kPiece + 1, {kPiece, 1}, "one byte over it"},
      {2 * kPiece + 44,
       0,
       0,
       2 * kPiece + 44,
       {kPiece, kPiece, 44},
       "two full writes and the rest"},
      {2 * kPiece + 44,
       2,
       100,
       kPiece + 100,
       {kPiece, kPiece},
       "second write short: the third is never made"},
      {300, 1, 0, 0, {300}, "the port takes nothing"},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.why);
    auto p = std::make_shared<ScriptedPort>();
    use_port(p);
    if (c.short_call) p->short_write_at(c.short_call, c.short_take);
    std::vector<uint8_t> data(c.count);
    for (uint32_t i = 0; i < c.count; ++i) data[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(link->write(data.data(), c.count), c.result);
    EXPECT_EQ(p->write_calls(), c.calls);
    Bytes sent = p->written();
    EXPECT_EQ(sent, Bytes(data.begin(), data.begin() + c.result));
  }
}

// A write has gone out once the line has taken its bytes: Write waits for that once, after
// its last port write, and what the line has not taken in time counts as not sent.
TEST_F(PortIoTest, WriteReturnsWhenTheLineHasTakenTheBytes) {
  const struct {
    uint32_t count;
    size_t short_call;  // 0: none
    size_t drain_leaves;
    uint32_t result;
    std::vector<size_t> drains;  // bytes written at each drain
    const char* why;
  } cases[] = {
      {300, 0, 0, 300, {300}, "one write, then one drain"},
      {kWritePiece + 300,
       0,
       0,
       kWritePiece + 300,
       {kWritePiece + 300},
       "two writes, then one drain"},
      {300, 0, 50, 250, {300}, "50 bytes still queued when the write time-out ran out"},
      {300, 0, SIZE_MAX, 0, {300}, "the device failed while the line took them"},
      {kWritePiece + 300, 2, 0, kWritePiece + 100, {}, "a short write ends the sending at once"},
      {0, 0, 0, 0, {}, "nothing sent, nothing to wait for"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto p = std::make_shared<ScriptedPort>();
    use_port(p);
    p->drain_leaves = c.drain_leaves;
    if (c.short_call) p->short_write_at(c.short_call, 100);
    const std::vector<uint8_t> data(c.count, 0x55);
    EXPECT_EQ(link->write(data.data(), c.count), c.result);
    EXPECT_EQ(p->drains(), c.drains);
  }
}

TEST_F(PortIoTest, ReadCollectsAReplyThatArrivesInParts) {
  port->feed(hex("01 02"));
  port->feed(hex("03 04"), 60);  // arrives after the first attempt and its pause
  uint8_t buffer[8] = {};
  const uint32_t start = clock.now_ms();
  EXPECT_EQ(link->read(buffer, 4, false), 4u);
  EXPECT_EQ(Bytes(buffer, buffer + 4), hex("01 02 03 04"));
  EXPECT_EQ(port->read_calls(), (std::vector<size_t>{4, 2}));
  EXPECT_GE(clock.now_ms() - start, 100u);  // the first pause and the one between attempts
}

TEST_F(PortIoTest, ReadWithTheSingleAttemptFlagTriesOnce) {
  port->feed(hex("01 02"));
  port->feed(hex("03 04"), 60);
  uint8_t buffer[8] = {};
  EXPECT_EQ(link->read(buffer, 4, true), 2u);
  EXPECT_EQ(port->read_calls().size(), 1u);
}

TEST_F(PortIoTest, ReadStopsAtTheFirstEmptyAttempt) {
  use_port(port, 5000);  // 50 attempts allowed
  uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(link->read(buffer, 4, false), 0u);
  EXPECT_EQ(port->read_calls().size(), 1u);
  EXPECT_EQ(buffer[0], 0xEE);  // nothing delivered, nothing written
}

TEST_F(PortIoTest, ReadAttemptsFollowTheTimeout) {
  struct Case {
    int32_t timeout;
    size_t attempts;
  };
  for (Case c : {Case{0, 10}, Case{100, 10}, Case{1000, 10}, Case{5000, 50}, Case{250, 2}}) {
    SCOPED_TRACE(c.timeout);
    auto p = std::make_shared<ScriptedPort>();
    use_port(p, static_cast<uint32_t>(c.timeout));
    // One byte per attempt, always one more than the attempts allowed.
    for (size_t i = 0; i < 60; ++i) p->feed(hex("AA"), static_cast<uint32_t>((i + 1) * 50));
    uint8_t buffer[100];
    EXPECT_EQ(link->read(buffer, 100, false), c.attempts);
    EXPECT_EQ(p->read_calls().size(), c.attempts);
  }
}

TEST_F(PortIoTest, ReadNeverDeliversMoreThan1024Bytes) {
  port->feed(Bytes(2000, 0x55));
  std::vector<uint8_t> buffer(2000, 0);
  EXPECT_EQ(link->read(buffer.data(), 2000, true), 1024u);
  EXPECT_EQ(buffer[1023], 0x55);
  EXPECT_EQ(buffer[1024], 0x00);
}

}  // namespace
}  // namespace zev::test
