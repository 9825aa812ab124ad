// SPDX-License-Identifier: MIT
// The card reader's exports: arming, fetching track data, the card message's settings and
// its handler. Each guards on the default printer and forwards.
#include "interface/frame.h"

using zev::Printer;
using zev::with_printer;

ZEV_API int32_t MsrReadReady(void) {
  return with_printer(ZEV_ERR_NO_PRINTER, ZEV_ERR_NOT_READY,
                      [](Printer& p) { return p.card_arm(); });
}

ZEV_API int32_t MsrReadCancel(void) {
  return with_printer(ZEV_ERR_NO_PRINTER, ZEV_ERR_WRITE,
                      [](Printer& p) { return p.card_cancel(); });
}

ZEV_API int32_t MsrReadTrack(uint8_t* pbTrack1, uint8_t* pbTrack2, uint8_t* pbTrack3) {
  return with_printer(ZEV_ERR_NO_PRINTER, ZEV_ERR_MSR_NO_DATA,
                      [&](Printer& p) { return p.card_read_tracks(pbTrack1, pbTrack2, pbTrack3); });
}

ZEV_API int32_t MsrRead1Track(uint8_t* pbBuffer, uint32_t nLength) {
  return with_printer(ZEV_ERR_NO_PRINTER, ZEV_ERR_MSR_NO_DATA,
                      [&](Printer& p) { return p.card_read_track(1, pbBuffer, nLength); });
}

ZEV_API int32_t MsrRead2Track(uint8_t* pbBuffer, uint32_t nLength) {
  return with_printer(ZEV_ERR_NO_PRINTER, ZEV_ERR_MSR_NO_DATA,
                      [&](Printer& p) { return p.card_read_track(2, pbBuffer, nLength); });
}

ZEV_API int32_t MsrRead3Track(uint8_t* pbBuffer, uint32_t nLength) {
  return with_printer(ZEV_ERR_NO_PRINTER, ZEV_ERR_MSR_NO_DATA,
                      [&](Printer& p) { return p.card_read_track(3, pbBuffer, nLength); });
}

ZEV_API int32_t MsrReadFullTrack(uint8_t* pbBuffer, uint32_t nLength) {
  return with_printer(ZEV_ERR_NO_PRINTER, ZEV_ERR_MSR_NO_DATA,
                      [&](Printer& p) { return p.card_read_full_track(pbBuffer, nLength); });
}

ZEV_API const zev_char16* GetTrack1(void) {
  return with_printer<const zev_char16*>(
      nullptr, nullptr, [](Printer& p) { return zev::as_interface_text(p.card_track_text(1)); });
}

ZEV_API const zev_char16* GetTrack2(void) {
  return with_printer<const zev_char16*>(
      nullptr, nullptr, [](Printer& p) { return zev::as_interface_text(p.card_track_text(2)); });
}

ZEV_API const zev_char16* GetTrack3(void) {
  return with_printer<const zev_char16*>(
      nullptr, nullptr, [](Printer& p) { return zev::as_interface_text(p.card_track_text(3)); });
}

ZEV_API void SetMsrMsgMode(int32_t nMsgMode) {
  with_printer([&](Printer& p) { p.set_message_mode(nMsgMode); });
}

ZEV_API int32_t SetMsrMessageValue(int32_t nValue) {
  return with_printer<int32_t>(0, 0, [&](Printer& p) { return p.set_message_offset(nValue); });
}

ZEV_API int32_t GetMsrMessageValue(void) {
  return with_printer<int32_t>(0, 0,
                               [](Printer& p) { return static_cast<int32_t>(p.message_number()); });
}

// The handler is a process setting: it works with or without an open printer.
ZEV_API void ZevSetMessageHandler(ZevMessageHandler handler, void* context) {
  zev::platform::set_message_handler(handler, context);
}
