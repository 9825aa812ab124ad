/* SPDX-License-Identifier: MIT */
/* A short program on zev's printer handles: opens the printer by port name, checks it, prints
 * a few lines and a QR code and, with --card, reads one swiped card through the printer's card
 * handler. Every failure is shown with the library's own words for it.
 * Usage: print_receipt [PORT] [--card]      (PORT defaults to COM1:; see ZEV_PORT_<NAME>) */
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <zev.h>

static int report(const zev_printer* printer, const char* what, int32_t result) {
  printf("%s: %d\n", what, (int)result);
  if (result != ZEV_OK) fprintf(stderr, "%s\n", zev_error_message(printer));
  return result == ZEV_OK;
}

/* The card handler runs on the card reader's worker thread: only note the card here. */
static atomic_uint g_tracks = 0;
static void ZEV_CALL on_card(zev_printer* printer, uint32_t tracks, void* context) {
  (void)printer;
  (void)context;
  atomic_store(&g_tracks, tracks);
}

static void pause_ms(long ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, NULL);
}

static int read_card(zev_printer* printer) {
  /* Track 1's buffer takes the enciphered record of an enciphering reader too. */
  uint8_t track1[ZEV_ENCIPHERED_RECORD_SIZE], track2[ZEV_TRACK_SIZE];
  zev_card_set_handler(printer, on_card, NULL);
  if (!report(printer, "zev_card_arm", zev_card_arm(printer))) return 0;
  for (int i = 0; i < 100 && atomic_load(&g_tracks) == 0; ++i) pause_ms(100);
  if (atomic_load(&g_tracks) == 0) {
    report(printer, "zev_card_cancel", zev_card_cancel(printer));
    return 0;
  }
  memset(track2, 0, sizeof track2);
  if (!report(printer, "zev_card_read_tracks",
              zev_card_read_tracks(printer, track1, track2, NULL))) {
    return 0;
  }
  /* Show the card number masked: first six and last four digits. */
  const char* pan = (const char*)track2 + (track2[0] == ';');
  size_t n = strspn(pan, "0123456789");
  if (n > 10) printf("card %.6s%.*s%.4s\n", pan, (int)(n - 10), "**********", pan + n - 4);
  memset(track1, 0, sizeof track1);
  memset(track2, 0, sizeof track2);
  zev_card_set_handler(printer, NULL, NULL);
  return 1;
}

int main(int argc, char** argv) {
  const char* port = "COM1:";
  int card = 0;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--card") == 0)
      card = 1;
    else
      port = argv[i];
  }
  zev_printer* printer = NULL;
  if (!report(NULL, "zev_open", zev_open(port, 1000, &printer))) return 1;
  printf("device %s\n", zev_device_path(printer));
  int32_t state = -1, battery = -1;
  int ok = report(printer, "zev_status", zev_status(printer, &state, &battery));
  printf("state %d, battery %d\n", (int)state, (int)battery);
  ok = ok && report(printer, "zev_print_text",
                    zev_print_text(printer, "zev example\n", ZEV_ALIGN_CENTER,
                                   ZEV_TEXT_EMPHASIZED, ZEV_TEXT_DOUBLE));
  ok = ok && report(printer, "zev_print_text",
                    zev_print_text(printer, "Hello, printer.\n", ZEV_ALIGN_LEFT, 0,
                                   ZEV_TEXT_NORMAL));
  ok = ok && report(printer, "zev_print_barcode",
                    zev_print_barcode(printer, "https://example.com/zev", ZEV_QR, 0, 4,
                                      ZEV_ALIGN_CENTER, ZEV_HRI_NONE));
  if (ok && card) ok = read_card(printer);
  ok = ok && report(printer, "zev_line_feed", zev_line_feed(printer, 3));
  zev_close(printer);
  return ok ? 0 : 1;
}
