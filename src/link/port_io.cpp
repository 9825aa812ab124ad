// SPDX-License-Identifier: MIT
// Write and Read: every byte between the library and the printer passes through them.
#include <cstring>

#include "printer/zev_ptr.h"

namespace zev {
namespace {
constexpr uint32_t kWritePiece = 128;
constexpr uint32_t kReadPause = 50;
// The longest the stray bytes of a wrong reply are read and dropped: a line that never goes
// quiet does not hold the caller past it.
constexpr uint32_t kStrayLimit = 2000;
}  // namespace

uint32_t CZevPtr::Write(const uint8_t* pbData, uint32_t nCount, bool bDrain) {
  uint32_t total = 0;
  if (!m_hPort || (!pbData && nCount)) return 0;
  while (total < nCount) {
    uint32_t piece = nCount - total < kWritePiece ? nCount - total : kWritePiece;
    size_t sent = m_hPort->write(pbData + total, piece);
    if (sent < piece) return total + static_cast<uint32_t>(sent);
    total += piece;
  }
  // The bytes have gone out once the line has taken them, not when they wait in the
  // system's buffers: a hang-up would lose them after success was reported, and a reply
  // read next would wait behind them. What the line has not taken in time counts as unsent.
  if (bDrain && total > 0) {
    const size_t queued = m_hPort->drain();
    if (queued > 0) return queued < total ? total - static_cast<uint32_t>(queued) : 0;
  }
  return total;
}

uint32_t CZevPtr::Read(uint8_t* pbBuffer, uint32_t nWanted, bool bSingleAttempt) {
  // No request is larger than the buffers; a larger one is cut to them.
  if (nWanted > kReadLimit) nWanted = kReadLimit;
  if (!m_hPort || !pbBuffer) return 0;
  uint32_t timeout = static_cast<uint32_t>(m_lTimeout);
  uint32_t tries = bSingleAttempt ? 1 : (timeout <= 100 ? 10 : timeout / 100);

  uint8_t scratch[kReadLimit] = {};
  uint8_t collected[kReadLimit] = {};
  uint32_t count = 0;
  platform::sleep_ms(kReadPause);
  while (count < nWanted) {
    size_t got = m_hPort->read(scratch, nWanted - count);
    if (got > nWanted - count) got = nWanted - count;  // a port never hands out more
    std::memcpy(collected + count, scratch, got);
    count += static_cast<uint32_t>(got);
    if (count >= nWanted) break;
    --tries;
    if (got == 0) break;
    platform::sleep_ms(kReadPause);
    if (tries == 0) break;
  }
  std::memcpy(pbBuffer, collected, count);
  // The bytes may be a card's tracks: they stay only in the caller's buffer.
  platform::wipe(scratch, count);
  platform::wipe(collected, count);
  return count;
}

void CZevPtr::DiscardStrayInput() {
  if (!m_hPort) return;
  // One byte at a time: an attempt for one byte ends as soon as it comes, or once the line
  // has stayed quiet for the port's read time-out; what came with it goes in one discard.
  const uint32_t start = platform::tick_count();
  uint8_t byte = 0;
  m_hPort->discard_input();
  while (m_hPort->read(&byte, 1) == 1) {
    m_hPort->discard_input();
    if (platform::tick_count() - start > kStrayLimit) break;
  }
  platform::wipe(&byte, sizeof byte);  // it may have been a card's
}

}  // namespace zev
