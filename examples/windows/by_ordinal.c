/* SPDX-License-Identifier: MIT */
/* A receipt on ZEV.dll loaded at run time: LoadLibraryW, then each function found by its
 * ordinal (docs/windows.md lists them), as a program does that links neither ZEV.lib nor
 * zev.h. The types are those of zev.h: 32-bit results, UTF-16 text, the __cdecl convention.
 * Usage: by_ordinal PORT      (PORT such as COM1:) */
#include <stdint.h>
#include <stdio.h>
#include <windows.h>

enum {
  kCheckPrinter = 1,
  kGetStat = 8,
  kLineFeed = 12,
  kPrintText = 23,
  kPrinterClose = 24,
  kPrinterOpen = 25,
  kSetCharacterSet = 26,
};

typedef int32_t(__cdecl* PrinterOpenFunction)(const wchar_t* port, uint32_t timeout_ms);
typedef int32_t(__cdecl* NoArgumentFunction)(void);
typedef int32_t(__cdecl* PrintTextFunction)(const wchar_t* text, int32_t alignment,
                                            int32_t attribute, int32_t size);
typedef int32_t(__cdecl* LineFeedFunction)(int32_t lines);
typedef void(__cdecl* SetCharacterSetFunction)(int32_t table);

/* GetProcAddress's result is cast through the one function type every compiler takes as any. */
typedef void (*AnyFunction)(void);

static AnyFunction by_ordinal(HMODULE dll, WORD ordinal, int* missing) {
  AnyFunction function = (AnyFunction)GetProcAddress(dll, MAKEINTRESOURCEA(ordinal));
  if (!function) {
    fprintf(stderr, "by_ordinal: ZEV.dll has no ordinal %u\n", (unsigned)ordinal);
    *missing = 1;
  }
  return function;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: by_ordinal PORT      (such as COM1:)\n");
    return 2;
  }
  wchar_t port[64];
  if (MultiByteToWideChar(CP_ACP, 0, argv[1], -1, port, 64) == 0) {
    fprintf(stderr, "by_ordinal: the port name is too long\n");
    return 2;
  }
  HMODULE dll = LoadLibraryW(L"ZEV.dll");
  if (!dll) {
    fprintf(stderr, "by_ordinal: ZEV.dll did not load (error %lu)\n", GetLastError());
    return 1;
  }
  int missing = 0;
  PrinterOpenFunction printer_open = (PrinterOpenFunction)by_ordinal(dll, kPrinterOpen, &missing);
  NoArgumentFunction printer_close = (NoArgumentFunction)by_ordinal(dll, kPrinterClose, &missing);
  NoArgumentFunction check_printer = (NoArgumentFunction)by_ordinal(dll, kCheckPrinter, &missing);
  NoArgumentFunction get_stat = (NoArgumentFunction)by_ordinal(dll, kGetStat, &missing);
  PrintTextFunction print_text = (PrintTextFunction)by_ordinal(dll, kPrintText, &missing);
  LineFeedFunction line_feed = (LineFeedFunction)by_ordinal(dll, kLineFeed, &missing);
  SetCharacterSetFunction set_character_set =
      (SetCharacterSetFunction)by_ordinal(dll, kSetCharacterSet, &missing);
  if (missing) return 1;

  int32_t result = printer_open(port, 1000);
  printf("PrinterOpen (ordinal %d): %d\n", kPrinterOpen, (int)result);
  if (result != 0) return 1;
  result = check_printer();
  printf("CheckPrinter (ordinal %d): %d, state %d\n", kCheckPrinter, (int)result, (int)get_stat());
  set_character_set(0); /* PC437: the ASCII text below prints in every code page */
  if (result == 0) result = print_text(L"By ordinal\n", 1, 0, 0x11);
  printf("PrintText (ordinal %d): %d\n", kPrintText, (int)result);
  if (result == 0) result = line_feed(3);
  printf("LineFeed (ordinal %d): %d\n", kLineFeed, (int)result);
  printer_close();
  FreeLibrary(dll);
  return result == 0 ? 0 : 1;
}
