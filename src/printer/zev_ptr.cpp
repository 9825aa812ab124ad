// Construction and destruction of the printer object.
#include "printer/zev_ptr.h"

#include <cstring>

namespace zev {
namespace {
// Clears memory in a way the compiler may not drop as a dead store.
void wipe(void* data, size_t size) {
  volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
  while (size--) *p++ = 0;
}
}  // namespace

CZevPtr::CZevPtr() = default;

CZevPtr::~CZevPtr() {
  // The close sequence has normally ended the worker already; a worker still running here
  // is stopped by cancelling its port read, never killed.
  if (m_pMsrThread) {
    m_bMsrStop.store(1, std::memory_order_release);
    if (m_hPort) m_hPort->cancel_read();
    m_pMsrThread->join();
    m_pMsrThread.reset();
    if (m_hPort) m_hPort->resume_reads();
  }
  // Card data does not outlive the printer object.
  wipe(m_szTrack, sizeof m_szTrack);
  wipe(m_wszTrack, sizeof m_wszTrack);
  wipe(m_szFullTrack, sizeof m_szFullTrack);
  wipe(m_abEncTrack, sizeof m_abEncTrack);
}

}  // namespace zev
