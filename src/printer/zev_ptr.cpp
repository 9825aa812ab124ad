// SPDX-License-Identifier: MIT
// Construction and destruction of the printer object.
#include "printer/zev_ptr.h"

namespace zev {
using platform::wipe;

CZevPtr::CZevPtr() = default;

CZevPtr::~CZevPtr() {
  // The close sequence has normally ended the worker already; a worker still running here
  // is stopped at once (its port read cancelled, its packet readers told to give up), never
  // killed.
  MsrEndWorker(0);
  // Card data does not outlive the printer object.
  wipe(m_szTrack, sizeof m_szTrack);
  wipe(m_wszTrack, sizeof m_wszTrack);
  wipe(m_szFullTrack, sizeof m_szFullTrack);
  wipe(m_abEncTrack, sizeof m_abEncTrack);
}

}  // namespace zev
