// SPDX-License-Identifier: MIT
// The code pages of the common ESC/POS code tables (ESC t n), for converting text into the
// bytes the printer draws with the table in force. Portable: both text conversions use it.
#include <algorithm>

#include "platform/platform.h"

namespace zev::platform {
namespace {

// Only tables whose code page iconv converts to with ASCII unchanged, so that ASCII text
// sends the same bytes in every table. PC864 (table 37) is left out: iconv's CP864 has no
// '%'. Tables such as Katakana (1), the Thai tables and user-defined pages have no code page.
constexpr CodePage kCodePages[] = {
    {0, "CP437", 437, "PC437"},
    {2, "CP850", 850, "PC850"},
    {3, "CP860", 860, "PC860"},
    {4, "CP863", 863, "PC863"},
    {5, "CP865", 865, "PC865"},
    {11, "CP851", 0, "PC851"},
    {13, "CP857", 857, "PC857"},
    {14, "CP737", 737, "PC737"},
    {15, "ISO-8859-7", 28597, "ISO8859-7"},
    {16, "CP1252", 1252, "WPC1252"},
    {17, "CP866", 866, "PC866"},
    {18, "CP852", 852, "PC852"},
    {19, "CP858", 858, "PC858"},
    {33, "CP775", 775, "WPC775"},
    {34, "CP855", 855, "PC855"},
    {35, "CP861", 861, "PC861"},
    {36, "CP862", 862, "PC862"},
    {38, "CP869", 869, "PC869"},
    {39, "ISO-8859-2", 28592, "ISO8859-2"},
    {40, "ISO-8859-15", 28605, "ISO8859-15"},
    {44, "CP1125", 0, "PC1125"},
    {45, "CP1250", 1250, "WPC1250"},
    {46, "CP1251", 1251, "WPC1251"},
    {47, "CP1253", 1253, "WPC1253"},
    {48, "CP1254", 1254, "WPC1254"},
    {49, "CP1255", 1255, "WPC1255"},
    {50, "CP1256", 1256, "WPC1256"},
    {51, "CP1257", 1257, "WPC1257"},
    {52, "CP1258", 1258, "WPC1258"},
    {53, "RK1048", 0, "KZ1048"},
};

// Characters printers hold otherwise than iconv's code pages: PC851 runs Κ Λ Μ Ν in order
// where iconv swaps Μ and Ν, and PC857 has the euro sign at D5 where iconv has none.
struct PrinterByte {
  uint8_t table;
  char32_t code_point;
  uint8_t byte;
};
constexpr PrinterByte kPrinterBytes[] = {
    {11, U'\u039C', 0xB7},  // Μ
    {11, U'\u039D', 0xB8},  // Ν
    {13, U'\u20AC', 0xD5},  // €
};

}  // namespace

std::span<const CodePage> code_pages() { return kCodePages; }

int printer_byte_for(uint8_t table, char32_t code_point) {
  for (const PrinterByte& p : kPrinterBytes) {
    if (p.table == table && p.code_point == code_point) return p.byte;
  }
  return -1;
}

const CodePage* code_page_for_table(uint8_t table) {
  const auto* it = std::find_if(std::begin(kCodePages), std::end(kCodePages),
                                [table](const CodePage& c) { return c.table == table; });
  return it == std::end(kCodePages) ? nullptr : it;
}

}  // namespace zev::platform
