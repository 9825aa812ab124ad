// SPDX-License-Identifier: MIT
// The card reader's exports: arming, fetching track data, the card message's settings and
// its handler. Each guards on the open printer and forwards.
#include "interface/frame.h"
#include "zev.h"

using zev::CZevPtr;
using zev::with_printer;

ZEV_API int32_t MsrReadReady(void) {
  return with_printer(ZEV_ERR_NO_PRINTER, ZEV_ERR_NOT_READY,
                      [](CZevPtr& p) { return p.cMsrReadReady(); });
}

ZEV_API int32_t MsrReadCancel(void) {
  return with_printer(ZEV_ERR_NO_PRINTER, ZEV_ERR_WRITE,
                      [](CZevPtr& p) { return p.cMsrReadCancel(); });
}

ZEV_API int32_t MsrReadTrack(uint8_t* pbTrack1, uint8_t* pbTrack2, uint8_t* pbTrack3) {
  return with_printer(ZEV_ERR_NO_PRINTER, ZEV_ERR_MSR_NO_DATA,
                      [&](CZevPtr& p) { return p.cMsrReadTrack(pbTrack1, pbTrack2, pbTrack3); });
}

ZEV_API int32_t MsrRead1Track(uint8_t* pbBuffer, uint32_t nLength) {
  return with_printer(ZEV_ERR_NO_PRINTER, ZEV_ERR_MSR_NO_DATA,
                      [&](CZevPtr& p) { return p.cMsrReadNTrack(1, pbBuffer, nLength); });
}

ZEV_API int32_t MsrRead2Track(uint8_t* pbBuffer, uint32_t nLength) {
  return with_printer(ZEV_ERR_NO_PRINTER, ZEV_ERR_MSR_NO_DATA,
                      [&](CZevPtr& p) { return p.cMsrReadNTrack(2, pbBuffer, nLength); });
}

ZEV_API int32_t MsrRead3Track(uint8_t* pbBuffer, uint32_t nLength) {
  return with_printer(ZEV_ERR_NO_PRINTER, ZEV_ERR_MSR_NO_DATA,
                      [&](CZevPtr& p) { return p.cMsrReadNTrack(3, pbBuffer, nLength); });
}

ZEV_API int32_t MsrReadFullTrack(uint8_t* pbBuffer, uint32_t nLength) {
  return with_printer(ZEV_ERR_NO_PRINTER, ZEV_ERR_MSR_NO_DATA,
                      [&](CZevPtr& p) { return p.cMsrReadFullTrack(pbBuffer, nLength); });
}

ZEV_API const zev_char16* GetTrack1(void) {
  return with_printer<const zev_char16*>(
      nullptr, nullptr, [](CZevPtr& p) { return zev::as_interface_text(p.cGetTrack(1)); });
}

ZEV_API const zev_char16* GetTrack2(void) {
  return with_printer<const zev_char16*>(
      nullptr, nullptr, [](CZevPtr& p) { return zev::as_interface_text(p.cGetTrack(2)); });
}

ZEV_API const zev_char16* GetTrack3(void) {
  return with_printer<const zev_char16*>(
      nullptr, nullptr, [](CZevPtr& p) { return zev::as_interface_text(p.cGetTrack(3)); });
}

ZEV_API void SetMsrMsgMode(int32_t nMsgMode) {
  with_printer([&](CZevPtr& p) { p.cSetMsrMsgMode(nMsgMode); });
}

ZEV_API int32_t SetMsrMessageValue(int32_t nValue) {
  return with_printer<int32_t>(0, 0, [&](CZevPtr& p) { return p.cSetMsrMessageValue(nValue); });
}

ZEV_API int32_t GetMsrMessageValue(void) {
  return with_printer<int32_t>(0, 0, [](CZevPtr& p) { return p.cGetMsrMessageValue(); });
}

// The handler is a process setting: it works with or without an open printer.
ZEV_API void ZevSetMessageHandler(ZevMessageHandler handler, void* context) {
  zev::platform::set_message_handler(handler, context);
}
