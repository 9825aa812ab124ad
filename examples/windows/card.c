/* SPDX-License-Identifier: MIT */
/* One swiped card on ZEV.dll, told both ways the card message comes: to the handler of
 * ZevSetMessageHandler (on the card reader's thread) and as a window message posted to this
 * program's window. It shows the card number masked and wipes the tracks.
 * Usage: card PORT [SECONDS]      (waits up to SECONDS, 30 by default, for a swipe) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>
#include <zev.h>

/* What the handler saw; it runs on the reader's thread, so it only notes and signals. */
static struct {
  HANDLE arrived;
  volatile LONG mask;
} g_handled;

/* What the window saw: the window procedure runs on this program's own thread. */
static UINT g_card_message;
static int g_window_mask = -1;

static void ZEV_CALL on_card(uint32_t message, uintptr_t wParam, intptr_t lParam, void* context) {
  (void)message;
  (void)lParam;
  (void)context;
  InterlockedExchange(&g_handled.mask, (LONG)wParam);
  SetEvent(g_handled.arrived);
}

static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == g_card_message) g_window_mask = (int)wParam;
  return DefWindowProcW(window, message, wParam, lParam);
}

/* A top-level window, never shown: the card message is posted to all top-level windows. */
static HWND make_window(void) {
  WNDCLASSW window_class;
  memset(&window_class, 0, sizeof window_class);
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = GetModuleHandleW(NULL);
  window_class.lpszClassName = L"ZevCardExample";
  RegisterClassW(&window_class);
  return CreateWindowExW(0, L"ZevCardExample", L"zev card", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                         NULL, NULL, window_class.hInstance, NULL);
}

/* Dispatches this thread's messages until the handler has been called and, with a window,
 * the window message has come too (or 2 s more have passed), or until ms have passed. */
static int wait_for_card(HWND window, DWORD ms) {
  const DWORD start = GetTickCount();
  DWORD handled_at = 0;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    const DWORD now = GetTickCount();
    if (!handled_at && WaitForSingleObject(g_handled.arrived, 0) == WAIT_OBJECT_0) {
      handled_at = now;
    }
    if (handled_at && (!window || g_window_mask >= 0 || now - handled_at > 2000)) return 1;
    if (!handled_at && now - start > ms) return 0;
    MsgWaitForMultipleObjects(1, &g_handled.arrived, FALSE, 50, QS_ALLINPUT);
  }
}

/* The card number of track 2 (";PAN=..."), masked to its first six and last four digits. */
static void show_masked(const uint8_t* track2) {
  const char* pan = (const char*)track2 + (track2[0] == ';');
  const size_t digits = strspn(pan, "0123456789");
  if (digits > 10) {
    printf("card %.6s%.*s%.4s\n", pan, (int)(digits - 10), "*********", pan + digits - 4);
  } else {
    printf("card: no card number on track 2\n");
  }
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: card PORT [SECONDS]\n");
    return 2;
  }
  wchar_t port[64];
  if (MultiByteToWideChar(CP_ACP, 0, argv[1], -1, port, 64) == 0) {
    fprintf(stderr, "card: the port name is too long\n");
    return 2;
  }
  const DWORD seconds = argc == 3 ? (DWORD)strtoul(argv[2], NULL, 10) : 30;
  g_handled.arrived = CreateEventW(NULL, TRUE, FALSE, NULL);
  g_handled.mask = -1;

  HWND window = make_window();
  if (!window) printf("no window (without a display): the card message comes by handler only\n");
  /* A registered message number reaches every top-level window; one in the WM_USER range
   * does not reach other processes' windows (and under wine no window at all). */
  g_card_message = RegisterWindowMessageW(L"zev-card-example");

  int32_t result = PrinterOpen(port, 1000);
  printf("PrinterOpen: %d\n", (int)result);
  if (result != 0) return 1;
  SetMsrMessageValue((int32_t)(g_card_message - WM_USER));
  SetMsrMsgMode(1);
  ZevSetMessageHandler(on_card, NULL);
  result = MsrReadReady();
  printf("MsrReadReady: %d\n", (int)result);
  if (result != 0) {
    PrinterClose();
    return 1;
  }
  printf("armed: swipe a card within %lu s\n", seconds);
  fflush(stdout);

  int ok = wait_for_card(window, seconds * 1000);
  ZevSetMessageHandler(NULL, NULL);
  if (!ok) {
    printf("no card\n");
    MsrReadCancel();
  } else {
    printf("card message by handler: tracks mask %ld\n", g_handled.mask);
    if (window && g_window_mask >= 0) {
      printf("card message by window: tracks mask %d\n", g_window_mask);
    } else if (window) {
      printf("card message by window: none came\n");
    }
    uint8_t track1[286], track2[200];
    memset(track2, 0, sizeof track2);
    result = MsrReadTrack(track1, track2, NULL);
    printf("MsrReadTrack: %d\n", (int)result);
    ok = result == 0;
    if (ok) show_masked(track2);
    SecureZeroMemory(track1, sizeof track1);
    SecureZeroMemory(track2, sizeof track2);
  }
  PrinterClose();
  if (window) DestroyWindow(window);
  return ok ? 0 : 1;
}
