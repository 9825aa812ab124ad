/* SPDX-License-Identifier: MIT */
/* A program as MSVC compiles it, linked by an MSVC-style linker against ZEV.lib and no C
 * runtime: the import library must give the names of either architecture's convention and
 * lead the calls to ZEV.dll. Its exit code has a bit set for each call that gave the wrong
 * answer, 0 when all were right. */
#include <zev.h>

__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

void __stdcall start(void) {
  unsigned failures = 0;
  if (GetStat() != 64) failures |= 1;                    /* no printer: state 64 */
  if (PrinterOpen(L"COM99:", 100) != 101) failures |= 2; /* a port that does not open */
  if (GetResultCode() != 101) failures |= 4;
  if (PrintText(L"x", 0, 0, 0) != 101) failures |= 8; /* no printer open */
  ExitProcess(failures);
}
