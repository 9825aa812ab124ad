// SPDX-License-Identifier: MIT
// The code tables the tool knows, and which of them can draw a character (asked of iconv,
// once per table and character).
#include "code_pages.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <map>

namespace zev::cli {
namespace {

constexpr CodeTable kTables[] = {
    {"cp437", 0, "CP437", "English, box drawing (the printer's start table)"},
    {"cp858", 19, "CP858", "Western Europe, with the euro"},
    {"cp1252", 16, "CP1252", "Western Europe (Windows), curly quotes and the euro"},
    {"cp852", 18, "CP852", "Central Europe: Polish, Czech, Slovak, Hungarian"},
    {"cp866", 17, "CP866", "Russian, Cyrillic"},
    {"cp737", 14, "CP737", "Greek"},
    {"cp857", 13, "CP857", "Turkish"},
    {"cp850", 2, "CP850", "Western Europe"},
    {"cp860", 3, "CP860", "Portuguese"},
    {"cp863", 4, "CP863", "Canadian French"},
    {"cp865", 5, "CP865", "Nordic"},
    {"cp851", 11, "CP851", "Greek"},
    {"iso8859-7", 15, "ISO-8859-7", "Greek"},
    {"cp775", 33, "CP775", "Baltic"},
    {"cp855", 34, "CP855", "Cyrillic"},
    {"cp861", 35, "CP861", "Icelandic"},
    {"cp862", 36, "CP862", "Hebrew"},
    {"cp869", 38, "CP869", "Greek"},
    {"iso8859-2", 39, "ISO-8859-2", "Central Europe"},
    {"iso8859-15", 40, "ISO-8859-15", "Western Europe, with the euro"},
    {"cp1125", 44, "CP1125", "Ukrainian"},
    {"cp1250", 45, "CP1250", "Central Europe (Windows)"},
    {"cp1251", 46, "CP1251", "Cyrillic (Windows)"},
    {"cp1253", 47, "CP1253", "Greek (Windows)"},
    {"cp1254", 48, "CP1254", "Turkish (Windows)"},
    {"cp1255", 49, "CP1255", "Hebrew (Windows)"},
    {"cp1256", 50, "CP1256", "Arabic (Windows)"},
    {"cp1257", 51, "CP1257", "Baltic (Windows)"},
    {"cp1258", 52, "CP1258", "Vietnamese (Windows)"},
    {"kz1048", 53, "RK1048", "Kazakh"},
};
constexpr size_t kTableCount = std::size(kTables);

// How far ahead a new run looks when it picks its table.
constexpr size_t kLookahead = 256;

constexpr const char* kSourceEncoding =
    std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";

// A name without case, separators or prefix: "CP852", "pc-852" and "852" are all "852";
// "ISO-8859-7" is "iso88597".
std::string normalised(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  for (const char* prefix : {"windows", "wpc", "cp", "pc", "ibm"}) {
    const std::string_view p(prefix);
    if (out.size() > p.size() && out.compare(0, p.size(), p) == 0 &&
        std::isdigit(static_cast<unsigned char>(out[p.size()]))) {
      return out.substr(p.size());
    }
  }
  return out;
}

// Whether table i draws the code point; asked of iconv once and remembered.
class Drawable {
 public:
  ~Drawable() {
    for (iconv_t cd : converters_) {
      if (cd != kClosed && cd != kFailed) iconv_close(cd);
    }
  }
  bool operator()(size_t table, char32_t code_point) {
    if (code_point < 0x80) return true;  // every table keeps ASCII
    const auto key = std::make_pair(table, code_point);
    if (auto it = known_.find(key); it != known_.end()) return it->second;
    iconv_t& cd = converters_[table];
    if (cd == kClosed) cd = iconv_open(kTables[table].encoding, kSourceEncoding);
    bool drawn = false;
    if (cd != kFailed) {
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      char* in = reinterpret_cast<char*>(&code_point);
      size_t in_left = sizeof code_point;
      char buffer[16];
      char* out = buffer;
      size_t out_left = sizeof buffer;
      drawn = iconv(cd, &in, &in_left, &out, &out_left) != static_cast<size_t>(-1);
    }
    known_.emplace(key, drawn);
    return drawn;
  }

 private:
  static inline const iconv_t kClosed = nullptr;
  static inline const iconv_t kFailed = reinterpret_cast<iconv_t>(-1);
  std::array<iconv_t, kTableCount> converters_{};
  std::map<std::pair<size_t, char32_t>, bool> known_;
};

struct CodePoint {
  char32_t value;
  size_t units;  // 1, or 2 for a surrogate pair
};

std::vector<CodePoint> code_points(const std::u16string& text) {
  std::vector<CodePoint> out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      out.push_back({0x10000 + ((char32_t{u} - 0xD800) << 10) + (text[i + 1] - 0xDC00), 2});
      ++i;
    } else {
      out.push_back({u, 1});
    }
  }
  return out;
}

}  // namespace

std::span<const CodeTable> code_tables() { return kTables; }

const CodeTable* find_code_table(std::string_view name) {
  const std::string wanted = normalised(name);
  for (const CodeTable& t : kTables) {
    if (wanted == normalised(t.name) || wanted == normalised(t.encoding)) return &t;
  }
  return nullptr;
}

bool encoding_known(const std::string& encoding) {
  iconv_t cd = iconv_open(encoding.c_str(), kSourceEncoding);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

std::vector<TextRun> runs_for(const std::u16string& text) { return RunChooser().next(text, true); }

std::vector<TextRun> RunChooser::next(std::u16string_view piece, bool last) {
  std::u16string text = std::move(held_);
  held_.clear();
  text.append(piece);
  // ASCII goes on in the table in use, as every table has it; ASCII text alone is PC437.
  if (current_ != kNone && text.empty()) return {};  // nothing more of a text begun
  if ((current_ != kNone || last) &&
      std::all_of(text.begin(), text.end(), [](char16_t u) { return u < 0x80; })) {
    if (current_ == kNone) current_ = 0;
    return {{kTables[current_].table, std::move(text)}};
  }
  static Drawable drawable;
  const std::vector<CodePoint> points = code_points(text);
  // Before the text ends, a choice is made only where its whole look ahead has come.
  const size_t ready = last                         ? points.size()
                       : points.size() > kLookahead ? points.size() - kLookahead
                                                    : 0;
  std::vector<TextRun> runs;
  size_t unit = 0;
  for (size_t i = 0; i < ready; unit += points[i].units, ++i) {
    const char32_t c = points[i].value;
    if (current_ == kNone || !drawable(current_, c)) {
      // The table that draws the longest stretch from here; the first in order on a tie.
      size_t best = kNone, best_length = 0;
      for (size_t t = 0; t < kTableCount; ++t) {
        size_t length = 0;
        while (length < kLookahead && i + length < points.size() &&
               drawable(t, points[i + length].value)) {
          ++length;
        }
        if (length > best_length) {
          best = t;
          best_length = length;
        }
      }
      if (best == kNone && current_ == kNone) best = 0;  // nobody draws it
      if (best != kNone) {
        current_ = best;
        runs.push_back({kTables[current_].table, {}});
      }
    }
    if (runs.empty()) runs.push_back({kTables[current_].table, {}});  // goes on from before
    runs.back().text.append(text, unit, points[i].units);
  }
  held_ = text.substr(unit);
  return runs;
}

}  // namespace zev::cli
