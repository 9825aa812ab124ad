// Code tables and international character sets of the printer. Each single-byte table is
// decoded once, byte by byte, through iconv and kept, so undefined bytes never break a run.
#include "charset.h"

#include <iconv.h>

#include <array>
#include <map>
#include <mutex>

namespace zev::sim {
namespace {

struct TableEntry {
  int number;
  const char* name;
  const char* encoding;
};

constexpr TableEntry kTables[] = {
    {0, "PC437", "CP437"},     {2, "PC850", "CP850"},           {3, "PC860", "CP860"},
    {4, "PC863", "CP863"},     {5, "PC865", "CP865"},           {11, "PC851", "CP851"},
    {13, "PC857", "CP857"},    {14, "PC737", "CP737"},          {15, "ISO8859-7", "ISO-8859-7"},
    {16, "WPC1252", "CP1252"}, {17, "PC866", "CP866"},          {18, "PC852", "CP852"},
    {19, "PC858", "CP858"},    {33, "WPC775", "CP775"},         {34, "PC855", "CP855"},
    {35, "PC861", "CP861"},    {36, "PC862", "CP862"},          {37, "PC864", "CP864"},
    {38, "PC869", "CP869"},    {39, "ISO8859-2", "ISO-8859-2"}, {40, "ISO8859-15", "ISO-8859-15"},
    {45, "WPC1250", "CP1250"}, {46, "WPC1251", "CP1251"},       {47, "WPC1253", "CP1253"},
    {48, "WPC1254", "CP1254"}, {49, "WPC1255", "CP1255"},       {50, "WPC1256", "CP1256"},
    {51, "WPC1257", "CP1257"}, {52, "WPC1258", "CP1258"},       {44, "PC1125", "CP1125"},
    {53, "KZ1048", "RK1048"},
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

Table build_table(const std::string& encoding) {
  Table table{};
  for (int b = 0; b < 128; ++b) table[b] = static_cast<char32_t>(b);
  for (int b = 128; b < 256; ++b) table[b] = U'\uFFFD';
  iconv_t cd = iconv_open("UTF-32LE", encoding.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return table;
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    unsigned char out[8] = {};
    char* pin = &in;
    char* pout = reinterpret_cast<char*>(out);
    size_t in_left = 1, out_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &pin, &in_left, &pout, &out_left) != static_cast<size_t>(-1) &&
        sizeof out - out_left == 4) {
      table[b] = static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
    }
  }
  iconv_close(cd);
  return table;
}

const Table& table_for(const std::string& encoding) {
  static std::mutex mutex;
  static std::map<std::string, Table> cache;
  std::lock_guard lock(mutex);
  auto it = cache.find(encoding);
  if (it == cache.end()) it = cache.emplace(encoding, build_table(encoding)).first;
  return it->second;
}

}  // namespace

std::string code_table_name(int n) {
  const TableEntry* t = find_table(n);
  return t ? t->name : "";
}

std::string code_table_encoding(int n) {
  const TableEntry* t = find_table(n);
  return t ? t->encoding : "CP437";
}

std::string international_set_name(int n) {
  if (n < 0 || n >= static_cast<int>(std::size(kIntlSets))) return "";
  return kIntlSets[n].name;
}

std::u32string decode_text(std::string_view bytes, int table, int intl) {
  const Table& t = table_for(code_table_encoding(table));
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
