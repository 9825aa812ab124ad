/* SPDX-License-Identifier: MIT */
/* ZEV.dll end to end, as a Windows application uses it: checks that every export is found by
 * name and by ordinal, opens the printer on a COM port, prints text, a barcode and a bitmap
 * whose path has non-ASCII letters, reads one swiped card through the card-message handler
 * (and sees the card message posted to a window of its own), closes, and opens the same port
 * again as a printer handle: text in the code tables chosen for it, and a PNG and a JPEG from
 * IMAGE_FOLDER printed through zev_print_image.
 * Usage: zev_windows_e2e PORT [IMAGE_FOLDER]   (PORT such as COM5:; it prints "armed" when a
 * card may be swiped, and ends with 0 when every step gave what it should) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>
#include <zev.h>

static int g_failures = 0;

static void check(int ok, const char* what) {
  printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  fflush(stdout);
  if (!ok) ++g_failures;
}

static void check_result(int32_t result, int32_t expected, const char* what) {
  char line[160];
  snprintf(line, sizeof line, "%s gave %d", what, (int)result);
  check(result == expected, line);
}

/* ----- Exports by name and by ordinal */

static const char* const kNames[] = {
    "PrinterOpen",       "PrinterClose",   "GetResultCode",    "CheckPrinter",
    "GetStat",           "GetPowerValue",  "DirectIO",         "PrintText",
    "SetCharacterSet",   "SetInterChrSet", "GetCharacterSet",  "GetInterChrSet",
    "LineFeed",          "NextPrintPos",   "PrintBitmap",      "PrintBarcode",
    "MsrReadReady",      "MsrReadCancel",  "MsrReadTrack",     "MsrRead1Track",
    "MsrRead2Track",     "MsrRead3Track",  "MsrReadFullTrack", "GetTrack1",
    "GetTrack2",         "GetTrack3",      "SetMsrMsgMode",    "SetMsrMessageValue",
    "GetMsrMessageValue"};
enum { kExports = sizeof kNames / sizeof kNames[0] };
/* The extensions, numbered after the functions in this order. */
static const char* const kExtensions[] = {"ZevSetMessageHandler", "zev_barcode_check"};
enum { kExtensionCount = sizeof kExtensions / sizeof kExtensions[0] };

/* The printer handle functions and the ditherer, with the ordinals from 32 on in this order
 * (31 is zev_barcode_check's). */
static const char* const kHandleNames[] = {"zev_card_arm",
                                           "zev_card_cancel",
                                           "zev_card_get_window_message",
                                           "zev_card_read_full_track",
                                           "zev_card_read_track",
                                           "zev_card_read_tracks",
                                           "zev_card_set_handler",
                                           "zev_card_set_window_message",
                                           "zev_card_track_text",
                                           "zev_close",
                                           "zev_device_path",
                                           "zev_error_message",
                                           "zev_get_code_table",
                                           "zev_get_international_set",
                                           "zev_get_state",
                                           "zev_line_feed",
                                           "zev_next_position",
                                           "zev_open",
                                           "zev_port_device",
                                           "zev_print_barcode",
                                           "zev_print_bitmap",
                                           "zev_print_text",
                                           "zev_raw",
                                           "zev_set_code_table",
                                           "zev_set_international_set",
                                           "zev_status",
                                           "zev_version",
                                           /* added later, each with the next ordinal */
                                           "zev_image_check",
                                           "zev_print_image",
                                           "zev_ditherer_create",
                                           "zev_ditherer_free",
                                           "zev_ditherer_row",
                                           "zev_set_progress_handler"};
enum { kHandleExports = sizeof kHandleNames / sizeof kHandleNames[0], kFirstHandleOrdinal = 32 };

static int by_bytes(const void* a, const void* b) {
  return strcmp(*(const char* const*)a, *(const char* const*)b);
}

/* The 29 functions carry the ordinals 1 to 29 in the byte-wise order of their names, the
 * extensions 30 and 31; each ordinal finds the function its name finds. */
static void check_exports(void) {
  HMODULE dll = LoadLibraryW(L"ZEV.dll");
  check(dll != NULL, "LoadLibrary ZEV.dll");
  if (!dll) return;
  const char* sorted[kExports];
  memcpy(sorted, kNames, sizeof sorted);
  qsort(sorted, kExports, sizeof sorted[0], by_bytes);
  int all = 1;
  for (int i = 0; i < kExports + kExtensionCount; ++i) {
    const char* name = i < kExports ? sorted[i] : kExtensions[i - kExports];
    FARPROC named = GetProcAddress(dll, name);
    FARPROC numbered = GetProcAddress(dll, MAKEINTRESOURCEA(i + 1));
    if (!named || named != numbered) {
      printf("FAILED: %s is not ordinal %d\n", name, i + 1);
      all = 0;
    }
  }
  check(all, "every export by name and by its ordinal");
  all = 1;
  for (int i = 0; i < kHandleExports; ++i) {
    FARPROC named = GetProcAddress(dll, kHandleNames[i]);
    FARPROC numbered = GetProcAddress(dll, MAKEINTRESOURCEA(kFirstHandleOrdinal + i));
    if (!named || named != numbered) {
      printf("FAILED: %s is not ordinal %d\n", kHandleNames[i], kFirstHandleOrdinal + i);
      all = 0;
    }
  }
  check(all, "every handle function by name and by its ordinal");
  check(GetProcAddress(dll, MAKEINTRESOURCEA(kFirstHandleOrdinal + kHandleExports)) == NULL,
        "no ordinal after the last handle function");
  /* The import library reaches the same functions. */
  typedef void (*Function)(void); /* what any function pointer may be cast through */
  check((Function)GetProcAddress(dll, "PrintText") == (Function)&PrintText,
        "the import library's PrintText is the DLL's");
  /* A call through the ordinal alone: GetStat (8) without a printer gives 64. */
  int32_t(ZEV_CALL * get_stat)(void) =
      (int32_t(ZEV_CALL*)(void))(Function)GetProcAddress(dll, MAKEINTRESOURCEA(8));
  check(get_stat && get_stat() == 64, "GetStat by ordinal 8 without a printer gives 64");
  /* The barcode data check needs no printer. */
  check_result(zev_barcode_check("4006381333931", 104), 0, "zev_barcode_check of an EAN-13");
  check_result(zev_barcode_check("12ab", 104), 500, "zev_barcode_check of 12ab as EAN-13");
  FreeLibrary(dll);
}

/* ----- A bitmap file whose name has non-ASCII letters */

static void put32(unsigned char* p, DWORD v) {
  p[0] = (unsigned char)v;
  p[1] = (unsigned char)(v >> 8);
  p[2] = (unsigned char)(v >> 16);
  p[3] = (unsigned char)(v >> 24);
}

/* A 40 x 20 24-bit BMP: its left half black, its right half white. */
static int write_bitmap(const wchar_t* path) {
  enum { kWidth = 40, kHeight = 20, kStride = kWidth * 3, kPixels = kStride * kHeight };
  static unsigned char file[54 + kPixels];
  memset(file, 0, sizeof file);
  file[0] = 'B';
  file[1] = 'M';
  put32(file + 2, sizeof file);
  put32(file + 10, 54);
  put32(file + 14, 40);
  put32(file + 18, kWidth);
  put32(file + 22, kHeight);
  file[26] = 1;  /* planes */
  file[28] = 24; /* bits per dot */
  for (int y = 0; y < kHeight; ++y) {
    for (int x = kWidth / 2; x < kWidth; ++x) memset(file + 54 + y * kStride + 3 * x, 0xFF, 3);
  }
  HANDLE out = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  if (out == INVALID_HANDLE_VALUE) return 0;
  DWORD written = 0;
  BOOL ok = WriteFile(out, file, sizeof file, &written, NULL) && written == sizeof file;
  CloseHandle(out);
  return ok;
}

/* ----- The card message: to the handler, and posted to this program's window */

typedef struct {
  HANDLE arrived;
  uint32_t message;
  uintptr_t wparam;
  intptr_t lparam;
} CardMessage;

static CardMessage g_handled;
static CardMessage g_posted;
static UINT g_card_message;

static void ZEV_CALL on_card(uint32_t message, uintptr_t wParam, intptr_t lParam, void* context) {
  CardMessage* card = (CardMessage*)context;
  card->message = message;
  card->wparam = wParam;
  card->lparam = lParam;
  SetEvent(card->arrived);
}

static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == g_card_message && g_card_message != 0) {
    g_posted.message = message;
    g_posted.wparam = wParam;
    g_posted.lparam = lParam;
    SetEvent(g_posted.arrived);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

static HWND make_window(void) {
  WNDCLASSW window_class;
  memset(&window_class, 0, sizeof window_class);
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = GetModuleHandleW(NULL);
  window_class.lpszClassName = L"ZevE2eWindow";
  RegisterClassW(&window_class);
  return CreateWindowExW(0, L"ZevE2eWindow", L"zev", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, NULL, NULL,
                         window_class.hInstance, NULL);
}

/* Dispatches this thread's messages until both events are set or ms pass. */
static int wait_for_card(DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    if (WaitForSingleObject(g_handled.arrived, 0) == WAIT_OBJECT_0 &&
        WaitForSingleObject(g_posted.arrived, 0) == WAIT_OBJECT_0) {
      return 1;
    }
    if (GetTickCount() - start > ms) return 0;
    MsgWaitForMultipleObjects(0, NULL, FALSE, 20, QS_ALLINPUT);
  }
}

static void read_card(void) {
  g_handled.arrived = CreateEventW(NULL, TRUE, FALSE, NULL);
  g_posted.arrived = CreateEventW(NULL, TRUE, FALSE, NULL);
  HWND window = make_window();
  check(window != NULL, "a top-level window of its own");
  /* A registered message number: the system posts its broadcast to every top-level window,
   * where one in the WM_USER range would reach none of another process. */
  g_card_message = RegisterWindowMessageW(L"zev-e2e-card");
  check_result(SetMsrMessageValue((int32_t)(g_card_message - WM_USER)), 1, "SetMsrMessageValue");
  check(GetMsrMessageValue() == (int32_t)g_card_message, "the card message has that number");
  SetMsrMsgMode(1);
  ZevSetMessageHandler(on_card, &g_handled);

  check_result(MsrReadReady(), 0, "MsrReadReady");
  printf("armed\n");
  fflush(stdout);
  check(wait_for_card(30000), "the card message came to the handler and to the window");
  check(g_handled.message == g_card_message && g_handled.lparam == 10,
        "the handler's message number and lParam");
  check(g_handled.wparam == 3, "the handler's track mask: tracks 1 and 2");
  check(g_posted.wparam == g_handled.wparam && g_posted.lparam == 10,
        "the window's wParam and lParam");

  uint8_t track1[286], track2[200];
  memset(track2, 0, sizeof track2);
  check_result(MsrReadTrack(track1, track2, NULL), 0, "MsrReadTrack");
  /* Only the masked number is shown; the tracks are compared and wiped. */
  check(strstr((const char*)track2, "4111111111111111=2812") != NULL,
        "track 2 holds card 411111******1111");
  const zev_char16* text = GetTrack2();
  check(text != NULL && wcsstr(text, L"4111111111111111=2812") != NULL,
        "GetTrack2 gives the track as wide text");
  SecureZeroMemory(track1, sizeof track1);
  SecureZeroMemory(track2, sizeof track2);
  ZevSetMessageHandler(NULL, NULL);

  /* Armed and idle, the reader's worker waits in a port read: the cancel ends it. */
  check_result(MsrReadReady(), 0, "MsrReadReady again");
  const DWORD start = GetTickCount();
  check_result(MsrReadCancel(), 0, "MsrReadCancel");
  const DWORD took = GetTickCount() - start;
  char line[80];
  snprintf(line, sizeof line, "MsrReadCancel ended the worker's read in %lu ms", took);
  check(took < 2000, line);
  DestroyWindow(window);
}

/* ----- Images and the automatic code tables on a handle */

/* Copies the image `name` of the folder `images` to the temporary folder under a name with
 * non-ASCII letters, and gives that path in UTF-8 (as the handle functions take paths). */
static int copy_image(const wchar_t* images, const wchar_t* name, const wchar_t* to,
                      wchar_t* path, char* utf8, int size) {
  wchar_t from[MAX_PATH + 64];
  _snwprintf(from, MAX_PATH + 64, L"%ls\\%ls", images, name);
  DWORD n = GetTempPathW(MAX_PATH, path);
  wcscpy(path + n, to);
  if (!CopyFileW(from, path, FALSE)) return 0;
  return WideCharToMultiByte(CP_UTF8, 0, path, -1, utf8, size, NULL, NULL) > 0;
}

/* The last figure the progress handler was told, and for which handle. */
typedef struct {
  zev_printer* printer;
  uint64_t done;
  uint64_t total;
  int calls;
} ProgressSeen;

static void ZEV_CALL on_progress(zev_printer* printer, uint64_t done, uint64_t total,
                                 void* context) {
  ProgressSeen* seen = (ProgressSeen*)context;
  seen->printer = printer;
  seen->done = done;
  seen->total = total;
  ++seen->calls;
}

static void print_images(zev_printer* printer, const wchar_t* images) {
  char logo[4 * MAX_PATH], photo[4 * MAX_PATH];
  wchar_t logo_path[MAX_PATH + 64], photo_path[MAX_PATH + 64];
  check(copy_image(images, L"logo.png", L"zev-L\u00F6go \u2713.png", logo_path, logo,
                   sizeof logo),
        "the PNG logo copied to a non-ASCII name");
  check(copy_image(images, L"photo.jpg", L"zev-Ph\u00F6to \u65E5.jpg", photo_path, photo,
                   sizeof photo),
        "the JPEG photograph copied to a non-ASCII name");
  check_result(zev_image_check(logo), 0, "zev_image_check of the PNG");
  check_result(zev_print_image(printer, logo, ZEV_BITMAP_OWN_WIDTH, ZEV_ALIGN_CENTER,
                               ZEV_DITHER_THRESHOLD),
               0, "zev_print_image of the PNG at its own width");
  {
    /* The photograph's progress: from 0 to every row of the print, on this handle. */
    ProgressSeen seen = {NULL, 0, 0, 0};
    check_result(zev_set_progress_handler(printer, on_progress, &seen), 0,
                 "zev_set_progress_handler");
    check_result(zev_print_image(printer, photo, 0, ZEV_ALIGN_LEFT, ZEV_DITHER_FLOYD_STEINBERG),
                 0, "zev_print_image of the JPEG at the print width");
    check(seen.calls >= 2 && seen.printer == printer && seen.total > 0 && seen.done == seen.total,
          "the progress handler was told the rows of the print, to the last");
    check_result(zev_set_progress_handler(printer, NULL, NULL), 0,
                 "zev_set_progress_handler(NULL)");
  }
  check_result(zev_print_image(printer, "C:\\no\\such\\image.png", 0, 0, 0),
               ZEV_ERR_BITMAP_LOAD, "zev_print_image of a missing file");
  check(strstr(zev_error_message(printer), "does not print") != NULL,
        "the handle's message of the missing image");
  check_result(zev_image_check("C:\\no\\such\\image.png"), ZEV_ERR_BITMAP_LOAD,
               "zev_image_check of a missing file");
  check(strstr(zev_error_message(NULL), "does not print") != NULL,
        "the thread's message of the check");
  /* The ditherer: a row of eight greys at the threshold's middle. */
  zev_ditherer* ditherer = NULL;
  const uint8_t greys[8] = {0, 255, 100, 200, 127, 128, 30, 250};
  uint8_t dots = 0xFF;
  check_result(zev_ditherer_create(8, ZEV_DITHER_THRESHOLD, &ditherer), 0, "zev_ditherer_create");
  check_result(zev_ditherer_row(ditherer, greys, &dots), 0, "zev_ditherer_row");
  check(dots == 0xAA, "the ditherer's dots: 10101010");
  zev_ditherer_free(ditherer);
  DeleteFileW(logo_path);
  DeleteFileW(photo_path);
}

/* ----- The same port as a printer handle, once the default printer has let it go */

static void use_handle(const char* port, const wchar_t* images) {
  zev_printer* printer = NULL;
  check_result(zev_open(port, 1000, &printer), 0, "zev_open");
  if (!printer) {
    printf("  %s\n", zev_error_message(NULL));
    return;
  }
  check(strcmp(zev_version(), "1.0.0") == 0, "zev_version");
  const char* device = zev_device_path(printer);
  check(device != NULL && strstr(device, "COM") != NULL, "zev_device_path names the COM port");
  check_result(zev_set_code_table(printer, ZEV_CODE_TABLE_WPC1252), 0, "zev_set_code_table");
  check_result(zev_print_text(printer,
                              "Handle: Gr\xC3\xBC\xC3\x9F"
                              "e\x1B@\n",
                              ZEV_ALIGN_LEFT, 0, ZEV_TEXT_NORMAL),
               0, "zev_print_text");
  int32_t state = -1, battery = -1;
  /* Any language by default: the tables chosen for the text, switching inside the line. */
  check_result(zev_set_code_table(printer, ZEV_CODE_TABLE_AUTO), 0, "zev_set_code_table AUTO");
  check_result(zev_print_text(printer,
                              "Auto: Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 "
                              "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1 "
                              "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\n",
                              ZEV_ALIGN_LEFT, 0, ZEV_TEXT_NORMAL),
               0, "zev_print_text in Polish, Greek and Russian");
  if (images) print_images(printer, images);
  check_result(zev_status(printer, &state, &battery), 0, "zev_status");
  check(state == ZEV_STATE_READY && battery == 5, "the handle's state and battery");
  check_result(zev_card_cancel(printer), ZEV_ERR_MSR_NOT_ARMED, "zev_card_cancel, not armed");
  check(strstr(zev_error_message(printer), "the card reader was not armed") != NULL,
        "the handle's message of its failed call");
  zev_printer* again = NULL;
  check_result(zev_open(port, 1000, &again), ZEV_ERR_ALREADY_OPEN, "a second zev_open");
  check_result(zev_close(printer), 0, "zev_close");
}

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: zev_windows_e2e PORT [IMAGE_FOLDER]\n");
    return 2;
  }
  wchar_t port[64];
  MultiByteToWideChar(CP_UTF8, 0, argv[1], -1, port, 64);
  wchar_t images[MAX_PATH];
  if (argc == 3) MultiByteToWideChar(CP_UTF8, 0, argv[2], -1, images, MAX_PATH);

  check_exports();
  check_result(PrinterOpen(port, 1000), 0, "PrinterOpen");
  check_result(PrinterOpen(port, 1000), 102, "a second PrinterOpen");
  zev_printer* busy = NULL;
  check_result(zev_open(argv[1], 1000, &busy), ZEV_ERR_ALREADY_OPEN,
               "zev_open of the default printer's port");
  check_result(CheckPrinter(), 0, "CheckPrinter");
  check_result(GetStat(), 0, "GetStat");

  /* Code table 16 is CP1252, the ANSI code page the text is converted into here. */
  SetCharacterSet(16);
  check_result(PrintText(L"Windows: Gr\u00FC\u00DFe, 4,50 \u20AC\n", 1, 2, 0x11), 0, "PrintText");
  /* ZEV_CODEPAGE=table: the text follows the code table as on Linux, Polish in PC852. */
  _wputenv(L"ZEV_CODEPAGE=table");
  SetCharacterSet(18);
  check_result(PrintText(L"Za\u017C\u00F3\u0142\u0107 ja\u017A\u0144\n", 0, 0, 0), 0,
               "PrintText by the code table");
  _wputenv(L"ZEV_CODEPAGE=");
  check_result(PrintBarcode("ZEV-WIN-0001", 111, 60, 2, 1, 2), 0, "PrintBarcode CODE128");

  wchar_t bitmap[MAX_PATH + 64];
  DWORD n = GetTempPathW(MAX_PATH, bitmap);
  wcscpy(bitmap + n, L"zev-L\u00F6go \u2713 \u65E5\u672C.bmp");
  check(write_bitmap(bitmap), "a bitmap with a non-ASCII name written");
  check_result(PrintBitmap(bitmap, -2, 1, 50), 0, "PrintBitmap by its wide path");
  DeleteFileW(bitmap);
  check_result(PrintBitmap(L"C:\\no\\such\\file.bmp", -2, 1, 50), 400, "PrintBitmap, no file");

  read_card();
  check_result(LineFeed(2), 0, "LineFeed");
  check_result(PrinterClose(), 0, "PrinterClose");
  check_result(GetStat(), 64, "GetStat after the close");
  use_handle(argv[1], argc == 3 ? images : NULL);
  printf("%s\n", g_failures ? "e2e: FAILED" : "e2e: passed");
  return g_failures ? 1 : 0;
}
