// SPDX-License-Identifier: MIT
// The raw pass-through.
#include "printer/raw.h"

namespace zev {

int32_t pass_through(Link& link, const uint8_t* command, uint32_t length, uint8_t* reply,
                     uint32_t* reply_length, const ProgressObserver* progress) {
  // A command whose reply is wanted goes out on a line cleared of what came before, so that
  // the reply is its own and never a card swiped meanwhile. A read without a command collects
  // what an earlier command brought, so that stays.
  const bool reply_wanted = reply_length && *reply_length > 0 && reply;
  if (length > 0 && reply_wanted) link.discard_input();
  const ProgressObserver none;
  ProgressTicker ticker(progress ? *progress : none);
  const std::function<void(uint32_t)> sent = [&](uint32_t bytes) { ticker.tick(bytes, length); };
  if (length > kWritePiece) ticker.tick(0, length);
  if (link.write(command, length, true, length > kWritePiece ? &sent : nullptr) < length) {
    return ZEV_ERR_WRITE;
  }
  if (length > kWritePiece) ticker.tick(length, length);
  // No place for the wanted count means no reply is wanted.
  if (!reply_length || *reply_length == 0) return ZEV_OK;
  if (!reply) return ZEV_ERR_REPLY;
  // One reply is at most what a read collects; a larger wish is cut to that, so the reply
  // never runs past the buffer the caller sized for the count it asked.
  const uint32_t wanted = *reply_length < kReadLimit ? *reply_length : kReadLimit;
  *reply_length = link.read(reply, wanted, false);
  return ZEV_OK;
}

}  // namespace zev
