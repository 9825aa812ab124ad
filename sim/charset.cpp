// SPDX-License-Identifier: MIT
// Code tables and international character sets of the printer. Each single-byte table is
// decoded once, byte by byte, through iconv (or taken from a table of our own) and kept, so
// undefined bytes never break a run.
#include "charset.h"

#include <iconv.h>

#include <array>
#include <map>
#include <mutex>

namespace zev::sim {
namespace {

// Where a table's upper half (80-FF) comes from: iconv, or a table of our own where iconv
// lacks the code page. The lower half is ASCII in every table; ESC R varies it.
struct TableEntry {
  int number;
  const char* name;
  const char* encoding;  // iconv's name, or null for an own table
  const char32_t* own;   // 128 characters from 80 on, U+FFFD where undefined
  int first = 0x80;      // iconv positions below this are left undefined
  int last = 0xFF;       //   and above this
};

constexpr char32_t kU = U'\uFFFD';

// PC853 (Turkish, Maltese, Esperanto), which iconv lacks.
constexpr char32_t kPc853[128] = {
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'ĉ', U'ç',      U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä',
    U'Ĉ', U'É', U'ċ', U'Ċ', U'ô', U'ö', U'ò', U'û',      U'ù', U'İ', U'Ö', U'Ü', U'ĝ', U'£', U'Ĝ',
    U'×', U'ĵ', U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ',      U'Ğ', U'ğ', U'Ĥ', U'ĥ', kU,   U'½', U'Ĵ',
    U'ş', U'«', U'»', U'░', U'▒', U'▓', U'│', U'┤',      U'Á', U'Â', U'À', U'Ş', U'╣', U'║', U'╗',
    U'╝', U'Ż', U'ż', U'┐', U'└', U'┴', U'┬', U'├',      U'─', U'┼', U'Ŝ', U'ŝ', U'╚', U'╔', U'╩',
    U'╦', U'╠', U'═', U'╬', U'¤', kU,   kU,   U'Ê',      U'Ë', U'È', U'ı', U'Í', U'Î', U'Ï', U'┘',
    U'┌', U'█', U'▄', kU,   U'Ì', U'▀', U'Ó', U'ß',      U'Ô', U'Ò', U'Ġ', U'ġ', U'µ', U'Ħ', U'ħ',
    U'Ú', U'Û', U'Ù', U'Ŭ', U'ŭ', kU,   U'´', U'\u00AD', kU,   U'ℓ', U'ŉ', U'˘', U'§', U'÷', U'¸',
    U'°', U'¨', U'˙', kU,   U'³', U'²', U'■', U'\u00A0',
};

// PC720 (Arabic, DOS), which iconv lacks.
constexpr char32_t kPc720[128] = {
    kU,   kU,   U'é', U'â', kU,   U'à', kU,   U'ç',      U'ê', U'ë', U'è', U'ï', U'î', kU,   kU,
    kU,   kU,   U'ّ',  U'ْ',  U'ô', U'¤', U'ـ', U'û',      U'ù', U'ء', U'آ', U'أ', U'ؤ', U'£', U'إ',
    U'ئ', U'ا', U'ب', U'ة', U'ت', U'ث', U'ج', U'ح',      U'خ', U'د', U'ذ', U'ر', U'ز', U'س', U'ش',
    U'ص', U'«', U'»', U'░', U'▒', U'▓', U'│', U'┤',      U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗',
    U'╝', U'╜', U'╛', U'┐', U'└', U'┴', U'┬', U'├',      U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩',
    U'╦', U'╠', U'═', U'╬', U'╧', U'╨', U'╤', U'╥',      U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘',
    U'┌', U'█', U'▄', U'▌', U'▐', U'▀', U'ض', U'ط',      U'ظ', U'ع', U'غ', U'ف', U'µ', U'ق', U'ك',
    U'ل', U'م', U'ن', U'ه', U'و', U'ى', U'ي', U'≡',      U'ً',  U'ٌ',  U'ٍ',  U'َ',  U'ُ',  U'ِ',  U'≈',
    U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};

// Katakana: the upper half of JIS X 0201, its A1 to DF the halfwidth forms U+FF61 to U+FF9F in
// order (glibc's iconv has no converter for it).
constexpr std::array<char32_t, 128> katakana_table() {
  std::array<char32_t, 128> t{};
  for (int b = 0x80; b < 0x100; ++b)
    t[b - 0x80] = b >= 0xA1 && b <= 0xDF ? static_cast<char32_t>(0xFF61 + (b - 0xA1)) : kU;
  return t;
}
constexpr std::array<char32_t, 128> kKatakana = katakana_table();

// The common ESC t numbering. TCVN-3 is
// TCVN 5712 from A1 on, without the capitals that its VN1 form keeps below. Thai character
// code 11 is the Thai code page 874; the other Thai character codes have no code page at
// hand (neither iconv nor this file holds them), so their upper halves stay undefined.
const TableEntry kTables[] = {
    {0, "PC437", "CP437", nullptr},
    {1, "Katakana", nullptr, kKatakana.data()},
    {2, "PC850", "CP850", nullptr},
    {3, "PC860", "CP860", nullptr},
    {4, "PC863", "CP863", nullptr},
    {5, "PC865", "CP865", nullptr},
    {11, "PC851", "CP851", nullptr},
    {12, "PC853", nullptr, kPc853},
    {13, "PC857", "CP857", nullptr},
    {14, "PC737", "CP737", nullptr},
    {15, "ISO8859-7", "ISO-8859-7", nullptr},
    {16, "WPC1252", "CP1252", nullptr},
    {17, "PC866", "CP866", nullptr},
    {18, "PC852", "CP852", nullptr},
    {19, "PC858", "CP858", nullptr},
    {20, "Thai character code 42", nullptr, nullptr},
    {21, "Thai character code 11", "CP874", nullptr},
    {22, "Thai character code 13", nullptr, nullptr},
    {23, "Thai character code 14", nullptr, nullptr},
    {24, "Thai character code 16", nullptr, nullptr},
    {25, "Thai character code 17", nullptr, nullptr},
    {26, "Thai character code 18", nullptr, nullptr},
    {30, "TCVN-3", "TCVN5712-1", nullptr, 0xA1},
    {32, "PC720", nullptr, kPc720},
    {33, "WPC775", "CP775", nullptr},
    {34, "PC855", "CP855", nullptr},
    {35, "PC861", "CP861", nullptr},
    {36, "PC862", "CP862", nullptr},
    {37, "PC864", "CP864", nullptr},
    {38, "PC869", "CP869", nullptr},
    {39, "ISO8859-2", "ISO-8859-2", nullptr},
    {40, "ISO8859-15", "ISO-8859-15", nullptr},
    {42, "PC1118", "CP774", nullptr},
    {43, "PC1119", "CP772", nullptr},
    {44, "PC1125", "CP1125", nullptr},
    {45, "WPC1250", "CP1250", nullptr},
    {46, "WPC1251", "CP1251", nullptr},
    {47, "WPC1253", "CP1253", nullptr},
    {48, "WPC1254", "CP1254", nullptr},
    {49, "WPC1255", "CP1255", nullptr},
    {50, "WPC1256", "CP1256", nullptr},
    {51, "WPC1257", "CP1257", nullptr},
    {52, "WPC1258", "CP1258", nullptr},
    {53, "KZ1048", "RK1048", nullptr},
};

// Where iconv's table differs from what printers hold.
struct Correction {
  int table;
  uint8_t byte;
  char32_t ch;
};
constexpr Correction kCorrections[] = {
    {11, 0xB7, U'Μ'},  // PC851 runs Κ Λ Μ Ν in order; iconv swaps Μ and Ν
    {11, 0xB8, U'Ν'},
    {13, 0xD5, U'€'},  // PC857 has the euro sign where iconv has nothing
    {19, 0xD5, U'€'},  // PC858 is PC850 with the euro sign for ı
};

const TableEntry* find_table(int n) {
  for (const auto& t : kTables)
    if (t.number == n) return &t;
  return nullptr;
}

// The positions an international set replaces, and the characters of each set there.
constexpr std::array<uint8_t, 12> kIntlPositions = {0x23, 0x24, 0x40, 0x5B, 0x5C, 0x5D,
                                                    0x5E, 0x60, 0x7B, 0x7C, 0x7D, 0x7E};
struct IntlSet {
  const char* name;
  std::array<char32_t, 12> chars;
};
const IntlSet kIntlSets[] = {
    {"USA", {U'#', U'$', U'@', U'[', U'\\', U']', U'^', U'`', U'{', U'|', U'}', U'~'}},
    {"France", {U'#', U'$', U'à', U'°', U'ç', U'§', U'^', U'`', U'é', U'ù', U'è', U'¨'}},
    {"Germany", {U'#', U'$', U'§', U'Ä', U'Ö', U'Ü', U'^', U'`', U'ä', U'ö', U'ü', U'ß'}},
    {"UK", {U'£', U'$', U'@', U'[', U'\\', U']', U'^', U'`', U'{', U'|', U'}', U'~'}},
    {"Denmark I", {U'#', U'$', U'@', U'Æ', U'Ø', U'Å', U'^', U'`', U'æ', U'ø', U'å', U'~'}},
    {"Sweden", {U'#', U'¤', U'É', U'Ä', U'Ö', U'Å', U'Ü', U'é', U'ä', U'ö', U'å', U'ü'}},
    {"Italy", {U'#', U'$', U'@', U'°', U'\\', U'é', U'^', U'ù', U'à', U'ò', U'è', U'ì'}},
    {"Spain I", {U'₧', U'$', U'@', U'¡', U'Ñ', U'¿', U'^', U'`', U'¨', U'ñ', U'}', U'~'}},
    {"Japan", {U'#', U'$', U'@', U'[', U'¥', U']', U'^', U'`', U'{', U'|', U'}', U'~'}},
    {"Norway", {U'#', U'¤', U'É', U'Æ', U'Ø', U'Å', U'Ü', U'é', U'æ', U'ø', U'å', U'ü'}},
    {"Denmark II", {U'#', U'$', U'É', U'Æ', U'Ø', U'Å', U'Ü', U'é', U'æ', U'ø', U'å', U'ü'}},
    {"Spain II", {U'#', U'$', U'á', U'¡', U'Ñ', U'¿', U'é', U'`', U'í', U'ñ', U'ó', U'ú'}},
    {"Latin America", {U'#', U'$', U'á', U'¡', U'Ñ', U'¿', U'é', U'ü', U'í', U'ñ', U'ó', U'ú'}},
    {"Korea", {U'#', U'$', U'@', U'[', U'₩', U']', U'^', U'`', U'{', U'|', U'}', U'~'}},
};

using Table = std::array<char32_t, 256>;

Table build_table(const TableEntry& entry) {
  Table table{};
  for (int b = 0; b < 128; ++b) table[b] = static_cast<char32_t>(b);
  for (int b = 128; b < 256; ++b) table[b] = entry.own ? entry.own[b - 128] : kU;
  if (entry.encoding) {
    iconv_t cd = iconv_open("UTF-32LE", entry.encoding);
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      for (int b = entry.first; b <= entry.last; ++b) {
        char in = static_cast<char>(b);
        unsigned char out[8] = {};
        char* pin = &in;
        char* pout = reinterpret_cast<char*>(out);
        size_t in_left = 1, out_left = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // The flush hands out a letter that a stateful converter (TCVN) keeps back for a
        // combining mark that might follow.
        if (iconv(cd, &pin, &in_left, &pout, &out_left) != static_cast<size_t>(-1) &&
            iconv(cd, nullptr, nullptr, &pout, &out_left) != static_cast<size_t>(-1) &&
            sizeof out - out_left == 4) {
          const char32_t c = out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24;
          // C1 control characters are no printable characters.
          table[b] = c >= 0x80 && c < 0xA0 ? kU : c;
        }
      }
      iconv_close(cd);
    }
  }
  for (const Correction& c : kCorrections)
    if (c.table == entry.number) table[c.byte] = c.ch;
  return table;
}

// Tables are built once each, on first use; unknown numbers share PC437's.
const Table& table_for(int n) {
  static std::mutex mutex;
  static std::map<int, Table> cache;
  const TableEntry* entry = find_table(n);
  if (entry == nullptr) entry = &kTables[0];
  std::lock_guard lock(mutex);
  auto it = cache.find(entry->number);
  if (it == cache.end()) it = cache.emplace(entry->number, build_table(*entry)).first;
  return it->second;
}

}  // namespace

std::string code_table_name(int n) {
  const TableEntry* t = find_table(n);
  return t ? t->name : "";
}

bool code_table_drawn(int n) {
  const TableEntry* t = find_table(n);
  return t == nullptr || t->encoding != nullptr || t->own != nullptr;
}

std::string international_set_name(int n) {
  if (n < 0 || n >= static_cast<int>(std::size(kIntlSets))) return "";
  return kIntlSets[n].name;
}

std::u32string decode_text(std::string_view bytes, int table, int intl) {
  const Table& t = table_for(table);
  const IntlSet* set =
      intl > 0 && intl < static_cast<int>(std::size(kIntlSets)) ? &kIntlSets[intl] : nullptr;
  std::u32string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) {
    char32_t c = t[b];
    if (set) {
      for (size_t i = 0; i < kIntlPositions.size(); ++i)
        if (kIntlPositions[i] == b) c = set->chars[i];
    }
    out.push_back(c);
  }
  return out;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace zev::sim
