// SPDX-License-Identifier: MIT
// Raw pass-through: the application's bytes go to the printer unexamined, and a reply of
// the wanted length is collected when one is asked for.
#include "printer/zev_ptr.h"

namespace zev {

int CZevPtr::cDirectIO(const uint8_t* pbCommand, uint32_t nCommandLength, uint8_t* pbReply,
                       uint32_t* pnReplyLength) {
  if (m_nState == ZEV_STATE_MSR_ARMED) return ZEV_ERR_MSR_ARMED;
  // A command whose reply is wanted goes out on a line cleared of what came before, so that
  // the reply is its own and never a card swiped meanwhile. A read without a command collects
  // what an earlier command brought, so that stays.
  const bool reply_wanted = pnReplyLength && *pnReplyLength > 0 && pbReply;
  if (nCommandLength > 0 && reply_wanted && m_hPort) m_hPort->discard_input();
  if (Write(pbCommand, nCommandLength) < nCommandLength) return ZEV_ERR_WRITE;
  // No place for the wanted count means no reply is wanted.
  if (!pnReplyLength || *pnReplyLength == 0) return ZEV_OK;
  if (!pbReply) return ZEV_ERR_REPLY;
  // One reply is at most what Read collects; a larger wish is cut to that, so the reply
  // never runs past the buffer the caller sized for the count it asked.
  const uint32_t wanted = *pnReplyLength < ZEV_RAW_REPLY_MAX ? *pnReplyLength : ZEV_RAW_REPLY_MAX;
  *pnReplyLength = Read(pbReply, wanted, false);
  return ZEV_OK;
}

}  // namespace zev
