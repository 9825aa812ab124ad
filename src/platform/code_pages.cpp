// SPDX-License-Identifier: MIT
// The code pages of the common ESC/POS code tables (ESC t n), for converting text into the
// bytes the printer draws with the table in force, and the characters each table draws.
// Portable: both text conversions and the automatic choice of tables use it.
#include <algorithm>
#include <array>
#include <vector>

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

// Characters printers hold otherwise than the systems' code pages: PC851 runs Κ Λ Μ Ν in
// order where iconv swaps Μ and Ν, and PC857 has the euro sign at D5 where iconv has none.
// The rest are where the systems differ and the printer holds what the later standard gives:
// ISO8859-7 as of 2003 (quotes, euro, drachma, ypogegrammeni, where older tables, wine's among
// them, have other quotes or nothing), PC858's euro (a system without CP858 converts by CP850,
// which has dotless i there), and WPC1255's holam haser for vav (Windows has it, iconv not).
// Each replaces what the system's code page has at that byte.
struct PrinterByte {
  uint8_t table;
  char32_t code_point;
  uint8_t byte;
};
constexpr PrinterByte kPrinterBytes[] = {
    {11, U'\u039C', 0xB7},  // Μ
    {11, U'\u039D', 0xB8},  // Ν
    {13, U'\u20AC', 0xD5},  // €
    {15, U'\u2018', 0xA1},  // ‘
    {15, U'\u2019', 0xA2},  // ’
    {15, U'\u20AC', 0xA4},  // €
    {15, U'\u20AF', 0xA5},  // ₯
    {15, U'\u037A', 0xAA},  // ͺ
    {19, U'\u20AC', 0xD5},  // €
    {49, U'\u05BA', 0xCA},  // holam haser for vav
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

namespace {

// The characters of one code table, from the system's upper half and the printer's bytes.
std::vector<TableCharacter> characters_of(const CodePage& page) {
  UpperHalf half = system_upper_half(page);
  for (const PrinterByte& p : kPrinterBytes) {
    if (p.table != page.table) continue;
    // The printer's byte holds this character and no other; the character is nowhere else.
    std::replace(half.begin(), half.end(), p.code_point, char32_t{0});
    half[p.byte - 0x80] = p.code_point;
  }
  std::vector<TableCharacter> characters;
  for (size_t i = 0; i < half.size(); ++i) {
    // A C1 control is no character a receipt shows; ASCII is the same in every table.
    if (half[i] >= 0xA0 && half[i] != kNoCharacter) {
      characters.push_back({half[i], static_cast<uint8_t>(0x80 + i)});
    }
  }
  std::sort(
      characters.begin(), characters.end(),
      [](const TableCharacter& a, const TableCharacter& b) { return a.code_point < b.code_point; });
  return characters;
}

// Every table's characters, built on first use (once, whichever thread comes first).
const std::array<std::vector<TableCharacter>, 256>& all_table_characters() {
  static const std::array<std::vector<TableCharacter>, 256> tables = [] {
    std::array<std::vector<TableCharacter>, 256> built;
    for (const CodePage& page : kCodePages) built[page.table] = characters_of(page);
    return built;
  }();
  return tables;
}

}  // namespace

std::span<const TableCharacter> table_characters(uint8_t table) {
  return all_table_characters()[table];
}

int table_byte(uint8_t table, char32_t code_point) {
  if (code_point < 0x80) return static_cast<int>(code_point);
  const std::span<const TableCharacter> characters = table_characters(table);
  const auto* it = std::lower_bound(
      characters.data(), characters.data() + characters.size(), code_point,
      [](const TableCharacter& c, char32_t wanted) { return c.code_point < wanted; });
  if (it == characters.data() + characters.size() || it->code_point != code_point) return -1;
  return it->byte;
}

}  // namespace zev::platform
