// SPDX-License-Identifier: MIT
// The automatic choice of code tables: which preferred tables hold each character (from the
// platform's table characters, gathered once), the chooser that cuts a text into runs, and
// the builder of the runs' bytes.
#include "print/code_table_choice.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <map>

#include "platform/platform.h"

namespace zev {
namespace {

// The tables the choice takes, in the order it prefers them where several draw a stretch of
// text equally far: the printer's start table, then the tables of the languages most often
// printed (Western Europe with the euro, Central Europe, Cyrillic, Greek, Turkish), then the
// other national DOS tables, then the ISO and Windows ones. PC864 is not among the code pages
// (see code_pages.cpp), nor are tables without a code page (Katakana, Thai, user-defined).
constexpr uint8_t kPreference[] = {
    0,   // PC437: English, box drawing, the common Western accents (the printer's start)
    19,  // PC858: Western Europe, with the euro
    16,  // WPC1252: Western Europe (Windows), curly quotes, dashes and the euro
    18,  // PC852: Central Europe: Polish, Czech, Slovak, Hungarian, Croatian, Romanian
    17,  // PC866: Russian, Cyrillic
    14,  // PC737: Greek
    13,  // PC857: Turkish
    2,   // PC850: Western Europe
    3,   // PC860: Portuguese
    4,   // PC863: Canadian French
    5,   // PC865: Nordic
    11,  // PC851: Greek
    15,  // ISO8859-7: Greek
    33,  // WPC775: Baltic
    34,  // PC855: Cyrillic
    35,  // PC861: Icelandic
    36,  // PC862: Hebrew
    38,  // PC869: Greek
    39,  // ISO8859-2: Central Europe
    40,  // ISO8859-15: Western Europe, with the euro
    44,  // PC1125: Ukrainian
    45,  // WPC1250: Central Europe (Windows)
    46,  // WPC1251: Cyrillic (Windows), with the euro
    47,  // WPC1253: Greek (Windows)
    48,  // WPC1254: Turkish (Windows)
    49,  // WPC1255: Hebrew (Windows)
    50,  // WPC1256: Arabic (Windows)
    51,  // WPC1257: Baltic (Windows)
    52,  // WPC1258: Vietnamese (Windows)
    53,  // KZ1048: Kazakh
};
constexpr size_t kTableCount = std::size(kPreference);
static_assert(kTableCount <= 64, "a table is one bit of a 64-bit set");

// A set of tables, one bit for each place in the preference list.
using TableSet = uint64_t;
constexpr TableSet kAllTables = (TableSet{1} << kTableCount) - 1;

struct Holders {
  char32_t code_point;
  TableSet tables;
};

// The preferred tables that hold each character beyond ASCII, sorted by character.
const std::vector<Holders>& all_holders() {
  static const std::vector<Holders> holders = [] {
    std::map<char32_t, TableSet> sets;
    for (size_t place = 0; place < kTableCount; ++place) {
      for (const platform::TableCharacter& c : platform::table_characters(kPreference[place])) {
        sets[c.code_point] |= TableSet{1} << place;
      }
    }
    std::vector<Holders> sorted;
    for (const auto& [code_point, tables] : sets) sorted.push_back({code_point, tables});
    return sorted;
  }();
  return holders;
}

// The tables that draw a character: every table for ASCII, and for a character no table holds
// too (each prints it as '?'), so that neither ever makes a choice.
TableSet tables_holding(char32_t code_point) {
  if (code_point < 0x80) return kAllTables;
  const std::vector<Holders>& holders = all_holders();
  const auto it =
      std::lower_bound(holders.begin(), holders.end(), code_point,
                       [](const Holders& h, char32_t wanted) { return h.code_point < wanted; });
  return it != holders.end() && it->code_point == code_point ? it->tables : kAllTables;
}

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// The byte a character goes out as in a table: a control character other than LF, CR and HT,
// and what the table lacks, as '?'.
uint8_t printable_byte(uint8_t table, char32_t code_point) {
  if (code_point == U'\n' || code_point == U'\r' || code_point == U'\t') {
    return static_cast<uint8_t>(code_point);
  }
  if (code_point < 0x20 || code_point == 0x7F) return '?';
  const int byte = platform::table_byte(table, code_point);
  return byte >= 0 ? static_cast<uint8_t>(byte) : '?';
}

}  // namespace

std::span<const uint8_t> code_table_preference() { return kPreference; }

void CodeTableChooser::next(std::u32string_view piece, bool last, std::vector<TextRun>& runs) {
  if (high_surrogate_ != 0) {
    pending_ += platform::kNoCharacter;  // a UTF-16 piece ended in half a pair
    high_surrogate_ = 0;
  }
  pending_.append(piece);
  choose(last, runs);
}

void CodeTableChooser::next(std::u16string_view piece, bool last, std::vector<TextRun>& runs) {
  size_t i = 0;
  if (high_surrogate_ != 0 && (last || !piece.empty())) {
    // The held half with the piece's first unit: a pair, or a lone surrogate and that unit.
    const char16_t start[2] = {high_surrogate_, piece.empty() ? char16_t{0} : piece[0]};
    size_t used = 0;
    pending_ += platform::next_code_point(start, piece.empty() ? 1 : 2, used);
    i = used - 1;
    high_surrogate_ = 0;
  }
  while (i < piece.size()) {
    if (!last && i + 1 == piece.size() && is_high_surrogate(piece[i])) {
      high_surrogate_ = piece[i];  // its low half may open the next piece
      break;
    }
    pending_ += platform::next_code_point(piece.data(), piece.size(), i);
  }
  choose(last, runs);
}

void CodeTableChooser::choose(bool last, std::vector<TextRun>& runs) {
  const size_t first_run = runs.size();
  size_t i = 0;
  for (; i < pending_.size(); ++i) {
    const char32_t c = pending_[i];
    if (current_ == kNone || ((tables_holding(c) >> current_) & 1) == 0) {
      // The tables that draw the longest stretch from here.
      TableSet reach = kAllTables;
      size_t end = i;
      while (end < pending_.size() && end - i < kLookahead) {
        const TableSet narrowed = reach & tables_holding(pending_[end]);
        if (narrowed == 0) break;
        reach = narrowed;
        ++end;
      }
      if (!last && end == pending_.size() && end - i < kLookahead) break;  // more may come
      current_ = static_cast<size_t>(std::countr_zero(reach));
      runs.push_back({kPreference[current_], {}});
    } else if (runs.size() == first_run) {
      runs.push_back({kPreference[current_], {}});  // the run of the last call goes on
    }
    runs.back().text += c;
  }
  pending_.erase(0, i);
}

std::vector<TextRun> choose_code_tables(std::u16string_view text) {
  std::vector<TextRun> runs;
  CodeTableChooser().next(text, true, runs);
  return runs;
}

std::vector<TextRun> choose_code_tables(std::u32string_view text) {
  std::vector<TextRun> runs;
  CodeTableChooser().next(text, true, runs);
  return runs;
}

void build_text_runs(std::span<const TextRun> runs, uint8_t& table_in_force,
                     std::vector<uint8_t>& out) {
  for (const TextRun& run : runs) {
    if (run.table != table_in_force) {
      out.insert(out.end(), {0x1B, 0x74, run.table});  // ESC t n
      table_in_force = run.table;
    }
    for (const char32_t c : run.text) out.push_back(printable_byte(run.table, c));
  }
}

ChosenText choose_and_build(std::u16string_view text) {
  const std::vector<TextRun> runs = choose_code_tables(text);
  ChosenText chosen;
  if (!runs.empty()) chosen.first_table = runs.front().table;
  uint8_t table_in_force = chosen.first_table;
  build_text_runs(runs, table_in_force, chosen.bytes);
  return chosen;
}

}  // namespace zev
