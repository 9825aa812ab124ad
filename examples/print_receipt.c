/* SPDX-License-Identifier: MIT */
/* A short program on zev: opens the printer by port name, checks it, prints a few lines and a
 * QR code and, with --card, reads one swiped card through the card-message handler.
 * Usage: print_receipt [PORT] [--card]      (PORT defaults to COM1:; see ZEV_PORT_<NAME>) */
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <zev.h>

/* zev takes UTF-16 text; this widens plain ASCII into a caller's buffer. */
static const zev_char16* widen(const char* text, zev_char16* out, size_t size) {
  size_t i = 0;
  for (; text[i] != '\0' && i + 1 < size; ++i) out[i] = (zev_char16)(unsigned char)text[i];
  out[i] = 0;
  return out;
}

static int report(const char* what, int32_t result) {
  printf("%s: %d\n", what, (int)result);
  return result == 0;
}

/* The card message arrives on the card reader's worker thread: only note it here. */
static atomic_int g_card_mask = -1;
static void on_card(uint32_t message, uintptr_t wParam, intptr_t lParam, void* context) {
  (void)message;
  (void)lParam;
  (void)context;
  atomic_store(&g_card_mask, (int)wParam);
}

static void pause_ms(long ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, NULL);
}

static int read_card(void) {
  uint8_t track1[286], track2[200]; /* track 1 takes the 286-byte enciphered record too */
  SetMsrMsgMode(1);
  ZevSetMessageHandler(on_card, NULL);
  if (!report("MsrReadReady", MsrReadReady())) return 0;
  for (int i = 0; i < 100 && atomic_load(&g_card_mask) < 0; ++i) pause_ms(100);
  if (atomic_load(&g_card_mask) < 0) {
    report("MsrReadCancel", MsrReadCancel());
    return 0;
  }
  memset(track2, 0, sizeof track2);
  if (!report("MsrReadTrack", MsrReadTrack(track1, track2, NULL))) return 0;
  /* Show the card number masked: first six and last four digits. */
  const char* pan = (const char*)track2 + (track2[0] == ';');
  size_t n = strspn(pan, "0123456789");
  if (n > 10) printf("card %.6s%.*s%.4s\n", pan, (int)(n - 10), "**********", pan + n - 4);
  memset(track1, 0, sizeof track1);
  memset(track2, 0, sizeof track2);
  ZevSetMessageHandler(NULL, NULL);
  return 1;
}

int main(int argc, char** argv) {
  zev_char16 port[64], line[128];
  const char* port_name = "COM1:";
  int card = 0;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--card") == 0)
      card = 1;
    else
      port_name = argv[i];
  }
  if (!report("PrinterOpen", PrinterOpen(widen(port_name, port, 64), 1000))) return 1;
  int ok = report("CheckPrinter", CheckPrinter());
  printf("state %d, battery %d\n", (int)GetStat(), (int)GetPowerValue());
  /* Alignment 1 centres; attribute 2 is emphasis; size 0x11 is double width and height. */
  ok = ok && report("PrintText", PrintText(widen("zev example\n", line, 128), 1, 2, 0x11));
  ok = ok && report("PrintText", PrintText(widen("Hello, printer.\n", line, 128), 0, 0, 0));
  ok = ok && report("PrintBarcode", PrintBarcode("https://example.com/zev", 202, 0, 4, 1, 0));
  if (ok && card) ok = read_card();
  ok = ok && report("LineFeed", LineFeed(3));
  PrinterClose();
  return ok ? 0 : 1;
}
