/* SPDX-License-Identifier: MIT */
/* zev.h as a Windows program of any compiler sees it: wide text literals without casts, a
 * handler of the named calling convention. Compiled as C and as C++ for MSVC's targets. */
#include <zev.h>

static void ZEV_CALL on_card(uint32_t message, uintptr_t wParam, intptr_t lParam, void* context) {
  (void)message;
  (void)wParam;
  (void)lParam;
  (void)context;
}

int main(void) {
  ZevSetMessageHandler(on_card, 0);
  if (zev_barcode_check("4006381333931", 104) != 0) return 2;
  if (PrinterOpen(L"COM1:", 1000) != 0) return 1;
  PrintText(L"Total 19.90\n", 2, 2, 0x11);
  const zev_char16* track = GetTrack2();
  return PrinterClose() + (track && track[0] == L';');
}
