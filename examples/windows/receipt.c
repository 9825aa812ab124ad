/* SPDX-License-Identifier: MIT */
/* A receipt on ZEV.dll through its import library: the program calls the functions of zev.h by
 * name and is linked with ZEV.lib (MSVC and mingw take the same file).
 * Usage: receipt PORT      (PORT such as COM1:; see docs/windows.md for port names) */
#include <stdio.h>
#include <windows.h>
#include <zev.h>

static int report(const char* what, int32_t result) {
  printf("%s: %d\n", what, (int)result);
  return result == 0;
}

/* Text goes out in the system's ANSI code page (unless ZEV_CODEPAGE names another): the
 * printer should draw with the code table of that code page. */
static int32_t code_table_of_ansi_code_page(void) {
  static const struct {
    UINT code_page;
    int32_t table;
  } kTables[] = {{1252, 16}, {1250, 45}, {1251, 46}, {1253, 47}, {1254, 48},
                 {1255, 49}, {1256, 50}, {1257, 51}, {1258, 52}};
  const UINT ansi = GetACP();
  for (size_t i = 0; i < sizeof kTables / sizeof kTables[0]; ++i) {
    if (kTables[i].code_page == ansi) return kTables[i].table;
  }
  return 0; /* PC437: ASCII prints as it stands, other letters may not */
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: receipt PORT      (such as COM1:)\n");
    return 2;
  }
  wchar_t port[64];
  if (MultiByteToWideChar(CP_ACP, 0, argv[1], -1, port, 64) == 0) {
    fprintf(stderr, "receipt: the port name is too long\n");
    return 2;
  }
  if (!report("PrinterOpen", PrinterOpen(port, 1000))) return 1;
  int ok = report("CheckPrinter", CheckPrinter());
  printf("state %d, battery %d\n", (int)GetStat(), (int)GetPowerValue());

  SetCharacterSet(code_table_of_ansi_code_page());
  printf("code page %u, code table %d\n", GetACP(), (int)GetCharacterSet());
  /* Alignment 1 centres; attribute 2 is emphasis; size 0x11 is double width and height. */
  ok = ok && report("PrintText", PrintText(L"Caf\u00E9 Z\u00FCrich\n", 1, 2, 0x11));
  ok = ok && report("PrintText", PrintText(L"2 Espresso      7,00 \u20AC\n", 0, 0, 0));
  ok = ok && report("PrintText", PrintText(L"Total           7,00 \u20AC\n", 0, 2, 0));
  /* CODE128 (111), 60 dots high, module width 2, centred, its text below. */
  ok = ok && report("PrintBarcode", PrintBarcode("RCPT-0001", 111, 60, 2, 1, 2));
  ok = ok && report("LineFeed", LineFeed(3));
  PrinterClose();
  return ok ? 0 : 1;
}
