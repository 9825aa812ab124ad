// SPDX-License-Identifier: MIT
// Exports for text, code table settings, paper feed, status check and raw pass-through:
// each finds the open printer and forwards to its operation.
#include "interface/frame.h"

using zev::CZevPtr;
using zev::with_printer;

ZEV_API int32_t PrintText(const zev_char16* pszText, int32_t nAlignment, int32_t nAttribute,
                          int32_t nTextSize) {
  return with_printer(ZEV_ERR_NO_PRINTER, ZEV_ERR_WRITE, [&](CZevPtr& p) {
    return p.cPrintText(zev::as_utf16(pszText), nAlignment, nAttribute, nTextSize);
  });
}

ZEV_API void SetCharacterSet(int32_t nCharacterSet) {
  with_printer([&](CZevPtr& p) { p.cSetCharacterSet(nCharacterSet); });
}

ZEV_API void SetInterChrSet(int32_t nInterChrSet) {
  with_printer([&](CZevPtr& p) { p.cSetInterChrSet(nInterChrSet); });
}

ZEV_API int32_t GetCharacterSet(void) {
  return with_printer(ZEV_ERR_NO_PRINTER, ZEV_ERR_NO_PRINTER,
                      [](CZevPtr& p) { return p.cGetCharacterSet(); });
}

ZEV_API int32_t GetInterChrSet(void) {
  return with_printer(ZEV_ERR_NO_PRINTER, ZEV_ERR_NO_PRINTER,
                      [](CZevPtr& p) { return p.cGetInterChrSet(); });
}

ZEV_API int32_t LineFeed(int32_t nLineCount) {
  return with_printer(ZEV_ERR_NO_PRINTER, ZEV_ERR_WRITE,
                      [&](CZevPtr& p) { return p.cLineFeed(nLineCount); });
}

ZEV_API int32_t NextPrintPos(void) {
  return with_printer(ZEV_ERR_NO_PRINTER, ZEV_ERR_WRITE,
                      [](CZevPtr& p) { return p.cNextPrintPos(); });
}

ZEV_API int32_t CheckPrinter(void) {
  return with_printer(ZEV_ERR_NO_PRINTER, ZEV_ERR_REPLY,
                      [](CZevPtr& p) { return p.CheckPrinter(); });
}

ZEV_API int32_t GetPowerValue(void) {
  return with_printer(ZEV_ERR_NO_PRINTER, ZEV_ERR_NO_PRINTER,
                      [](CZevPtr& p) { return p.cGetPowerValue(); });
}

ZEV_API int32_t DirectIO(const uint8_t* pbCommand, uint32_t nCommandLength, uint8_t* pbReply,
                         uint32_t* pnReplyLength) {
  return with_printer(ZEV_ERR_NO_PRINTER, ZEV_ERR_WRITE, [&](CZevPtr& p) {
    return p.cDirectIO(pbCommand, nCommandLength, pbReply, pnReplyLength);
  });
}
