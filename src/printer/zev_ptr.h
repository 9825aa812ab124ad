// SPDX-License-Identifier: MIT
// CZevPtr, the printer object: every field of an open printer and the declaration of every
// operation. Each subsystem folder implements the operations of its own section.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/platform.h"
#include "printer/results.h"

namespace zev {

constexpr size_t kTrackSize = 200;       // one track's byte and wide buffers
constexpr size_t kFullTrackSize = 600;   // the full-track block
constexpr size_t kEncTrackSize = 286;    // the enciphered card record
constexpr uint32_t kMsrMessageBase = 1024;  // first application-defined message number
constexpr uint32_t kReadLimit = 1024;       // the most one Read collects

class CZevPtr {
 public:
  CZevPtr();
  virtual ~CZevPtr();
  CZevPtr(const CZevPtr&) = delete;
  CZevPtr& operator=(const CZevPtr&) = delete;

  // ----- Fields, in declaration order. Those shared with the card reader's worker are
  // atomics: a ready flag is raised with release order after the data it guards is
  // written, and tested with acquire order before the data is read.
  std::atomic<int32_t> m_nMsrMessage{static_cast<int32_t>(kMsrMessageBase + 3)};
  int32_t m_nResultCode = 0;
  std::atomic<int32_t> m_nMsrMsgMode{0};
  int32_t m_nMsrOption = 0;
  int32_t m_nFirmwareVersion = 0;  // compared as unsigned
  int32_t m_lTimeout = 1000;       // used as unsigned
  std::shared_ptr<platform::Event> m_hMsrEvent;
  std::atomic<int32_t> m_bMsrStop{1};
  int32_t m_nPowerValue = 0;
  std::unique_ptr<platform::Thread> m_pMsrThread;
  std::u16string m_strPortName;
  int32_t m_nPortType = 2;
  int32_t m_nBaudRate = 115200;
  int32_t m_nParity = 0;
  int32_t m_nStopBits = 0;
  int32_t m_nByteSize = 8;
  std::shared_ptr<platform::Port> m_hPort;
  int8_t m_nCharacterSet = 0;
  int8_t m_nInterChrSet = 0;
  int32_t m_nState = kStateOpening;
  uint8_t m_cMsrType = 0;
  std::atomic<int32_t> m_bTrackReady[3] = {0, 0, 0};
  char16_t m_wszTrack[3][kTrackSize] = {};
  uint8_t m_szTrack[3][kTrackSize] = {};
  uint8_t m_szFullTrack[kFullTrackSize] = {};
  std::atomic<int32_t> m_bFullTrackReady{0};
  uint8_t m_abEncTrack[kEncTrackSize];
  std::atomic<int32_t> m_bEncTrackReady{0};

  // ----- Port descriptor and port input and output (src/link/)
  int PortCheckAndSave(std::u16string strPortDescriptor);
  int OpenPort();
  void ClosePort();
  // Sends the bytes and, unless bDrain is false, waits for the line to take them (the bytes
  // of earlier calls too): a sender of several writes drains once, at its last.
  uint32_t Write(const uint8_t* pbData, uint32_t nCount, bool bDrain = true);
  uint32_t Read(uint8_t* pbBuffer, uint32_t nWanted, bool bSingleAttempt);
  // Drops every byte that has come and goes on coming, until the line stays quiet for one
  // read attempt or the bytes go on past a time limit: after a reply that was not the one
  // asked for, so that the rest of what came instead is not taken for the next reply.
  void DiscardStrayInput();

  // ----- Open and close sequence, status check, raw pass-through (src/printer/)
  int cPrinterOpen(std::u16string strPortDescriptor, uint32_t lTimeout);
  int chk_OpenCheck();
  static int32_t g_Getver(const char* pszVersion);
  int chk_MsrOption();
  int chk_TrackSetting(int nTrack);
  int cPrinterClose();
  int CheckPrinter();
  int32_t cGetStat() const { return m_nState; }
  int32_t cGetPowerValue() const { return m_nPowerValue; }
  int cDirectIO(const uint8_t* pbCommand, uint32_t nCommandLength, uint8_t* pbReply,
                uint32_t* pnReplyLength);

  // ----- Text, driver identification block, paper feed (src/print/)
  int cPrintText(const char16_t* pszText, int32_t nAlignment, int32_t nAttribute,
                 int32_t nTextSize);
  void prnBaseMode(int32_t nAttribute, uint8_t* pszBaseMode) const;
  static void prnAlignMode(int32_t nAlignment, uint8_t* pszAlignMode);
  static void prnTsMode(int32_t nTextSize, uint8_t* pszTsMode);
  // The text converted for code table nCodeTable into a new buffer. Null when the buffer
  // cannot be had, or when the code page is unknown; then *pstrUnknown names it.
  static std::unique_ptr<uint8_t[]> WideToMultiByte(const char16_t* pszText, uint8_t nCodeTable,
                                                    uint32_t* pnCount,
                                                    std::string* pstrUnknown = nullptr);
  static uint32_t prnDriverId(uint8_t* pbBuffer);
  void cSetCharacterSet(int32_t nCharacterSet) { m_nCharacterSet = static_cast<int8_t>(nCharacterSet); }
  void cSetInterChrSet(int32_t nInterChrSet) { m_nInterChrSet = static_cast<int8_t>(nInterChrSet); }
  int32_t cGetCharacterSet() const { return m_nCharacterSet; }
  int32_t cGetInterChrSet() const { return m_nInterChrSet; }
  int cLineFeed(int32_t nLineCount);
  int cNextPrintPos();

  // ----- Bitmaps (src/print/)
  int cPrintBitmap(const char16_t* pszFileName, int32_t nWidth, int32_t nAlignment,
                   int32_t nLevel);
  // Builds rows nRow .. nRow + nRows - 1 of the raster command(s) for the w x h image that
  // dcB streams out (its next nRows rows) into pbRaster, with the head of a command before
  // each row that begins one; returns the bytes built. A dot is black when a channel is at
  // or below the threshold that nLevel gives.
  static uint32_t prnRasterImage(platform::ScaledImage& dcB, int32_t w, int32_t h,
                                 int32_t nLevel, uint32_t nRow, uint32_t nRows,
                                 uint8_t* pbRaster);

  // ----- Barcodes (src/barcode/)
  int cPrintBarcode(const char* pszData, int32_t nSymbology, int32_t nHeight, int32_t nWidth,
                    int32_t nAlignment, int32_t nTextPosition);
  // The command buffer of cPrintBarcode. The builders write the whole command at its start
  // and set nCount to its length; data whose command would not fit is refused (500).
  static constexpr size_t kBarcodeBufferSize = 1024;
  using BarcodeBuffer = uint8_t[kBarcodeBufferSize];
  static int prnBarcode1D(const char* pszData, int32_t nSymbology, int32_t nHeight,
                          int32_t nWidth, int32_t nAlignment, int32_t nTextPosition,
                          BarcodeBuffer& pbBuffer, uint32_t& nCount);
  static int prnBarcode2D(const char* pszData, int32_t nSymbology, int32_t nHeight,
                          int32_t nWidth, int32_t nAlignment, int32_t nTextPosition,
                          BarcodeBuffer& pbBuffer, uint32_t& nCount);

  // ----- Card reader (src/msr/)
  int cMsrReadReady();
  int cMsrReadCancel();
  void MsrReadThread();
  int NormalTrackProc();
  int EncriptionTrackProc();
  int Sentinel_Proc();
  int cMsrReadTrack(uint8_t* pbTrack1, uint8_t* pbTrack2, uint8_t* pbTrack3);
  int cMsrReadNTrack(int nTrack, uint8_t* pbBuffer, uint32_t nLength);
  int cMsrReadFullTrack(uint8_t* pbBuffer, uint32_t nLength);
  const char16_t* cGetTrack(int nTrack) const;
  void cSetMsrMsgMode(int32_t nMode) { m_nMsrMsgMode.store(nMode, std::memory_order_release); }
  int32_t cSetMsrMessageValue(int32_t nValue);
  int32_t cGetMsrMessageValue() const { return m_nMsrMessage.load(std::memory_order_acquire); }

 private:
  // Card reader internals (src/msr/). Raised while a wait for the worker has run out and the
  // worker is being stopped: its packet readers then give up at once instead of collecting.
  std::atomic<int32_t> m_bMsrAbort{0};
  // Worker only: the last full-track read brought bytes without the final 0A, so a read that
  // follows at once and ends with 0A is the tail of a split block, not a block of its own.
  bool m_bFullTrackSplit = false;
  // Guards the full-track text and its flag. Unlike the track texts, that text may still
  // wait from an earlier arming while the worker stores the next card over it, and it is
  // fetched without waiting for the worker: without the lock a fetch could copy it while it
  // is being replaced.
  std::mutex m_csFullTrack;
  // Stores a full-track text of nLength bytes, zeros behind it, and raises its flag.
  void MsrStoreFullTrack(const uint8_t* pbText, uint32_t nLength);
  // A worker that disposed of itself (a card function called from the card message's
  // handler, which runs on the worker): it ends on its own right after, and is joined and
  // released by the next disposal made from another thread.
  std::unique_ptr<platform::Thread> m_pMsrRetired;
  // Waits up to nWaitMs for the worker to end; if it has not, stops it without killing it
  // (cancels its pending port read and joins it). Then releases the thread object. On the
  // worker itself it only sets the thread object aside, as no thread can wait for its own end.
  void MsrEndWorker(uint32_t nWaitMs);
  // A pause of the worker that is skipped once the worker is being stopped.
  void MsrPause(uint32_t nMs);
  // The card message, when switched on.
  void MsrNotify(uintptr_t wParam);
  // Sends the disarming command the firmware takes; 0, or 300 when it went out short. Only
  // while no worker reads the port.
  int MsrSendDisarm();
};

}  // namespace zev
