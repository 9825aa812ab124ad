// SPDX-License-Identifier: MIT
// Exports for text, code table settings, paper feed, status check and raw pass-through: each
// finds the default printer and forwards to its operation.
#include "interface/frame.h"

using zev::Printer;
using zev::with_printer;

ZEV_API int32_t PrintText(const zev_char16* pszText, int32_t nAlignment, int32_t nAttribute,
                          int32_t nTextSize) {
  // The text goes out byte for byte, as converted: applications embed commands in it.
  return with_printer(ZEV_ERR_NO_PRINTER, ZEV_ERR_WRITE, [&](Printer& p) {
    return p.print_text(zev::as_utf16(pszText), nAlignment, nAttribute, nTextSize);
  });
}

ZEV_API void SetCharacterSet(int32_t nCharacterSet) {
  with_printer([&](Printer& p) { p.printing().set_code_table(nCharacterSet); });
}

ZEV_API void SetInterChrSet(int32_t nInterChrSet) {
  with_printer([&](Printer& p) { p.printing().set_international_set(nInterChrSet); });
}

ZEV_API int32_t GetCharacterSet(void) {
  return with_printer(ZEV_ERR_NO_PRINTER, ZEV_ERR_NO_PRINTER,
                      [](Printer& p) { return p.printing().code_table(); });
}

ZEV_API int32_t GetInterChrSet(void) {
  return with_printer(ZEV_ERR_NO_PRINTER, ZEV_ERR_NO_PRINTER,
                      [](Printer& p) { return p.printing().international_set(); });
}

ZEV_API int32_t LineFeed(int32_t nLineCount) {
  return with_printer(ZEV_ERR_NO_PRINTER, ZEV_ERR_WRITE,
                      [&](Printer& p) { return p.line_feed(nLineCount); });
}

ZEV_API int32_t NextPrintPos(void) {
  return with_printer(ZEV_ERR_NO_PRINTER, ZEV_ERR_WRITE,
                      [](Printer& p) { return p.next_position(); });
}

ZEV_API int32_t CheckPrinter(void) {
  return with_printer(ZEV_ERR_NO_PRINTER, ZEV_ERR_REPLY,
                      [](Printer& p) { return p.check_status(); });
}

ZEV_API int32_t GetPowerValue(void) {
  return with_printer(ZEV_ERR_NO_PRINTER, ZEV_ERR_NO_PRINTER,
                      [](Printer& p) { return p.battery(); });
}

ZEV_API int32_t DirectIO(const uint8_t* pbCommand, uint32_t nCommandLength, uint8_t* pbReply,
                         uint32_t* pnReplyLength) {
  return with_printer(ZEV_ERR_NO_PRINTER, ZEV_ERR_WRITE, [&](Printer& p) {
    return p.raw(pbCommand, nCommandLength, pbReply, pnReplyLength);
  });
}
