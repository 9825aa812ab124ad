// SPDX-License-Identifier: MIT
// zint does the encoding; this file maps the printer's data conventions onto zint's input and
// lays out the encoded modules dot for dot (linear codes, PDF417, QR, stacked DataBar) or
// takes zint's own raster where the modules are not squares (MaxiCode's hexagons).
#include "symbols.h"

#include <zint.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

namespace zev::sim {

namespace {

struct SymbolDeleter {
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};
using SymbolPtr = std::unique_ptr<zint_symbol, SymbolDeleter>;

bool module_set(const zint_symbol& s, int row, int col) {
  return (s.encoded_data[row][col >> 3] >> (col & 7)) & 1;
}

bool all_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string printable(std::string_view s) {
  std::string out;
  for (char c : s) out += (c >= 0x20 && c < 0x7F) ? c : ' ';
  return out;
}

int clamp_noted(int value, int lo, int hi, const char* what, const Note& note) {
  if (value >= lo && value <= hi) return value;
  int v = std::clamp(value, lo, hi);
  note(std::string("") + what + " " + std::to_string(value) + " out of range, using " +
       std::to_string(v));
  return v;
}

// Encodes with zint; warnings pass, errors are noted and give nothing.
SymbolPtr encode(int type, std::string_view data, const Note& note,
                 const std::function<void(zint_symbol&)>& setup = {}) {
  SymbolPtr s(ZBarcode_Create());
  if (!s) {
    note("out of memory for a symbol");
    return nullptr;
  }
  s->symbology = type;
  s->input_mode = DATA_MODE;
  if (setup) setup(*s);
  int rc = ZBarcode_Encode(s.get(), reinterpret_cast<const unsigned char*>(data.data()),
                           static_cast<int>(data.size()));
  if (rc >= ZINT_ERROR) {
    note(std::string("symbol refused: ") + s->errtxt);
    return nullptr;
  }
  return s;
}

// Lays out zint's module rows: each module module_w dots wide, row r row_h(r) dots high.
DotImage lay_out(const zint_symbol& s, int module_w, const std::function<int(int)>& row_h) {
  DotImage img;
  img.rows = s.rows;
  img.width = s.width * module_w;
  std::vector<int> heights(static_cast<size_t>(s.rows));
  for (int r = 0; r < s.rows; ++r) {
    heights[static_cast<size_t>(r)] = std::max(1, row_h(r));
    img.height += heights[static_cast<size_t>(r)];
  }
  img.dots.assign(static_cast<size_t>(img.width) * img.height, 0);
  int y = 0;
  for (int r = 0; r < s.rows; ++r) {
    for (int dy = 0; dy < heights[static_cast<size_t>(r)]; ++dy, ++y) {
      uint8_t* line = img.dots.data() + static_cast<size_t>(y) * img.width;
      for (int c = 0; c < s.width; ++c) {
        if (module_set(s, r, c)) std::fill_n(line + c * module_w, module_w, uint8_t{1});
      }
    }
  }
  return img;
}

// Length of the AI and of its data for the AIs whose data has a predefined length (these need
// no separator); other known AI groups have variable data up to a separator.
struct AiRule {
  int ai_len = 0;
  int data_len = 0;  // 0: variable, ends at GS, {1 or the end
};

std::optional<AiRule> ai_rule(std::string_view s) {
  if (s.size() < 2 || !std::isdigit(static_cast<unsigned char>(s[0])) ||
      !std::isdigit(static_cast<unsigned char>(s[1])))
    return std::nullopt;
  int p = (s[0] - '0') * 10 + (s[1] - '0');
  if (p == 0) return AiRule{2, 18};
  if (p >= 1 && p <= 3) return AiRule{2, 14};
  if (p == 4) return AiRule{2, 16};
  if (p >= 11 && p <= 19) return AiRule{2, 6};
  if (p == 20) return AiRule{2, 2};
  if (p == 10 || p == 21 || p == 22 || p == 30 || p == 37 || p >= 90) return AiRule{2, 0};
  if (p >= 23 && p <= 25) return AiRule{3, 0};
  if (p >= 31 && p <= 36) return AiRule{4, 6};
  if (p == 39 || p == 43 || p == 70 || p == 72 || (p >= 80 && p <= 82)) return AiRule{4, 0};
  if (p == 41) return AiRule{3, 13};
  if (p == 40 || p == 42 || p == 71) return AiRule{3, 0};
  return std::nullopt;
}

// Types of two-dimensional DataBar, chosen by an optional first data byte.
enum class DataBarType { kStacked, kStackedOmni, kExpandedStacked };

std::optional<DotImage> draw_databar(const Symbol2D& sym, const Note& note) {
  // The data may begin with a type selector: 'H' stacked, 'I' stacked omnidirectional,
  // 'L' expanded stacked. GS1 data itself starts with a digit or a bracket, so a letter
  // there can only be a selector. Without one the symbol is expanded stacked.
  std::string_view data = sym.data;
  DataBarType type = DataBarType::kExpandedStacked;
  if (!data.empty() && (data[0] == 'H' || data[0] == 'I' || data[0] == 'L')) {
    type = data[0] == 'H'   ? DataBarType::kStacked
           : data[0] == 'I' ? DataBarType::kStackedOmni
                            : DataBarType::kExpandedStacked;
    data.remove_prefix(1);
  }
  const int module = clamp_noted(sym.module_size, 1, 8, "DataBar module width", note);
  SymbolPtr s;
  if (type == DataBarType::kExpandedStacked) {
    std::optional<std::string> bracketed = gs1_bracketed(data);
    if (!bracketed) {
      note("DataBar data is not a GS1 element string");
      return std::nullopt;
    }
    const bool parens = !bracketed->empty() && (*bracketed)[0] == '(';
    // As many segment pairs a row as fit the paper. Data that zint refuses is refused
    // whatever the row width, so the first refusal is the answer.
    for (int columns = 11; columns >= 1; --columns) {
      s = encode(BARCODE_DBAR_EXPSTK, *bracketed, note, [&](zint_symbol& z) {
        z.input_mode = GS1_MODE | (parens ? GS1PARENS_MODE : 0);
        z.option_2 = columns;
      });
      if (!s || s->width * module <= 384) break;
    }
  } else {
    // The stacked forms carry a GTIN: 13 digits (the check digit is added) or 14, after an
    // optional AI 01 in any of its spellings.
    std::string gtin(data);
    for (std::string_view prefix : {"[01]", "(01)"}) {
      if (gtin.compare(0, prefix.size(), prefix) == 0) gtin.erase(0, prefix.size());
    }
    if (gtin.size() == 16 && gtin.compare(0, 2, "01") == 0) gtin.erase(0, 2);
    if (!all_digits(gtin) || gtin.empty() || gtin.size() > 14) {
      note("stacked DataBar needs a GTIN of up to 14 digits");
      return std::nullopt;
    }
    if (gtin.size() == 14) {
      int sum = 0;
      for (int i = 0; i < 13; ++i) sum += (gtin[static_cast<size_t>(i)] - '0') * (i % 2 ? 1 : 3);
      if ((10 - sum % 10) % 10 != gtin[13] - '0') {
        note("stacked DataBar GTIN check digit is wrong");
        return std::nullopt;
      }
      gtin.pop_back();
    }
    s = encode(type == DataBarType::kStacked ? BARCODE_DBAR_STK : BARCODE_DBAR_OMNSTK, gtin, note);
  }
  if (!s) return std::nullopt;
  // zint gives the separator rows (and the short rows of the plain stacked form) their
  // height and leaves the data rows at 0: those share what is left of the symbol's height.
  const zint_symbol& z = *s;
  float fixed = 0;
  int open_rows = 0;
  for (int r = 0; r < z.rows; ++r) {
    if (z.row_height[r] > 0) {
      fixed += z.row_height[r];
    } else {
      ++open_rows;
    }
  }
  const float open_height = open_rows > 0 ? std::max(1.0f, (z.height - fixed) / open_rows) : 1.0f;
  return lay_out(z, module, [&](int r) {
    const float h = z.row_height[r] > 0 ? z.row_height[r] : open_height;
    return static_cast<int>(std::lround(h * module));
  });
}

// MaxiCode modes 2 and 3 take a structured carrier message: an optional "[)>" RS "01" GS yy
// header, then postcode, country code and service class, each ended by GS.
struct MaxiPrimary {
  std::string primary;
  std::string secondary;
};

std::optional<MaxiPrimary> maxi_primary(std::string_view data, int mode) {
  std::string header;
  constexpr std::string_view kHeader =
      "[)>\x1e"
      "01\x1d";
  if (data.substr(0, kHeader.size()) == kHeader && data.size() >= kHeader.size() + 2) {
    header = std::string(data.substr(0, kHeader.size() + 2));
    data.remove_prefix(kHeader.size() + 2);
  }
  std::string_view field[3];
  for (auto& f : field) {
    size_t gs = data.find('\x1d');
    if (gs == std::string_view::npos) return std::nullopt;
    f = data.substr(0, gs);
    data.remove_prefix(gs + 1);
  }
  const std::string_view post = field[0], country = field[1], service = field[2];
  if (country.size() != 3 || !all_digits(country) || service.size() != 3 || !all_digits(service))
    return std::nullopt;
  if (post.empty()) return std::nullopt;
  if (mode == 2 && (post.size() > 9 || !all_digits(post))) return std::nullopt;
  if (mode == 3 && post.size() > 6) return std::nullopt;
  return MaxiPrimary{std::string(post) + std::string(country) + std::string(service),
                     header + std::string(data)};
}

std::optional<DotImage> draw_maxicode(const Symbol2D& sym, const Note& note) {
  int mode = sym.maxicode_mode;
  if (mode < 2 || mode > 6) {
    note("MaxiCode mode " + std::to_string(mode) + " unknown, drawn as mode 4");
    mode = 4;
  }
  std::string secondary = sym.data;
  std::string primary;
  if (mode <= 3) {
    std::optional<MaxiPrimary> p = maxi_primary(sym.data, mode);
    if (p) {
      primary = p->primary;
      secondary = p->secondary;
    } else {
      note("MaxiCode mode " + std::to_string(mode) +
           " data has no postcode, country and service class; drawn as mode 4");
      mode = 4;
    }
  }
  SymbolPtr s = encode(BARCODE_MAXICODE, secondary, note, [&](zint_symbol& z) {
    z.option_1 = mode;
    if (!primary.empty()) {
      primary.copy(z.primary, sizeof z.primary - 1);
      z.primary[std::min(primary.size(), sizeof z.primary - 1)] = '\0';
    }
    // zint draws MaxiCode at about 10 dots per millimetre for this scale; the printer's
    // 8 dots per millimetre want a little less.
    z.scale = 0.8f;
  });
  if (!s) return std::nullopt;
  if (ZBarcode_Buffer(s.get(), 0) >= ZINT_ERROR || !s->bitmap) {
    note(std::string("MaxiCode could not be drawn: ") + s->errtxt);
    return std::nullopt;
  }
  DotImage img;
  img.rows = s->rows;
  img.width = s->bitmap_width;
  img.height = s->bitmap_height;
  img.dots.assign(static_cast<size_t>(img.width) * img.height, 0);
  for (size_t i = 0; i < img.dots.size(); ++i) img.dots[i] = s->bitmap[i * 3] < 128 ? 1 : 0;
  return img;
}

// The error correction level that gives at least `ratio` tenths of the data codewords as
// error correction codewords (level L has 2^(L+1) of them), at most level 8.
int pdf417_level_for_ratio(const Symbol2D& sym, int columns, int rows) {
  // The data codewords: the symbol's codewords at level 0 less its 2 correction codewords.
  SymbolPtr probe(ZBarcode_Create());
  if (!probe) return -1;
  probe->symbology = sym.pdf_truncated ? BARCODE_PDF417COMP : BARCODE_PDF417;
  probe->input_mode = DATA_MODE;
  probe->option_1 = 0;
  probe->option_2 = columns;
  probe->option_3 = rows;
  if (ZBarcode_Encode(probe.get(), reinterpret_cast<const unsigned char*>(sym.data.data()),
                      static_cast<int>(sym.data.size())) >= ZINT_ERROR)
    return -1;
  // Full symbols are 69 + 17 x columns modules wide, truncated ones 35 + 17 x columns.
  const int overhead = sym.pdf_truncated ? 35 : 69;
  const int cols = std::max(1, (probe->width - overhead) / 17);
  const int data = std::max(1, probe->rows * cols - 2);
  const int wanted = (data * sym.pdf_ratio + 9) / 10;
  int level = 1;
  while (level < 8 && (2 << level) < wanted) ++level;
  return level;
}

}  // namespace

Code128Text code128_text(std::string_view data) {
  Code128Text out;
  enum class Set { kA, kB, kC } set = Set::kB;
  if (data.size() < 2 || data[0] != '{' || (data[1] != 'A' && data[1] != 'B' && data[1] != 'C'))
    out.notes.push_back("CODE128 data does not start with a code set; read as code set B");
  bool dropped_function = false;
  for (size_t i = 0; i < data.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(data[i]);
    if (b == '{') {
      if (i + 1 == data.size()) {
        out.notes.push_back("CODE128 data ends in a lone '{'; left out");
        break;
      }
      const char c = data[++i];
      switch (c) {
        case 'A':
          set = Set::kA;
          break;
        case 'B':
          set = Set::kB;
          break;
        case 'C':
          set = Set::kC;
          break;
        case '{':
          out.text += '{';
          break;
        // A shift takes one character from the other set; the encoder picks the sets
        // for the characters itself, so the text is all that matters here.
        case 'S':
          break;
        case '3':
          if (out.text.empty()) {
            out.reader_init = true;
          } else {
            dropped_function = true;
          }
          break;
        case '1':
          // FNC1 first makes the symbol GS1-128; after that it ends a variable-length field,
          // which GS stands for in an element string.
          if (out.text.empty() && !out.gs1) {
            out.gs1 = true;
          } else if (out.gs1) {
            out.text += '\x1d';
          } else {
            dropped_function = true;
          }
          break;
        case '2':
        case '4':
          dropped_function = true;
          break;
        default:
          out.notes.push_back(std::string("CODE128 selector '{") + c + "' unknown; left out");
          break;
      }
      continue;
    }
    if (set == Set::kC) {
      if (b > 99) {
        out.notes.push_back("CODE128 code set C byte " + std::to_string(b) + " is not 0..99");
        out.ok = false;
        return out;
      }
      out.text += static_cast<char>('0' + b / 10);
      out.text += static_cast<char>('0' + b % 10);
    } else {
      out.text += static_cast<char>(b);
    }
  }
  if (dropped_function)
    out.notes.push_back(
        "CODE128 function characters FNC2, FNC3 and FNC4, and FNC1 after the "
        "data has begun, are not drawn");
  return out;
}

std::optional<std::string> upce_from_upca(std::string_view d) {
  if ((d.size() != 11 && d.size() != 12) || !all_digits(d) || (d[0] != '0' && d[0] != '1'))
    return std::nullopt;
  const std::string_view m = d.substr(1, 5), p = d.substr(6, 5);
  std::string six;
  if (m[3] == '0' && m[4] == '0' && m[2] <= '2' && p.substr(0, 2) == "00") {
    six = {m[0], m[1], p[2], p[3], p[4], m[2]};
  } else if (m.substr(3, 2) == "00" && p.substr(0, 3) == "000") {
    six = {m[0], m[1], m[2], p[3], p[4], '3'};
  } else if (m[4] == '0' && p.substr(0, 4) == "0000") {
    six = {m[0], m[1], m[2], m[3], p[4], '4'};
  } else if (p.substr(0, 4) == "0000" && p[4] >= '5') {
    six = {m[0], m[1], m[2], m[3], m[4], p[4]};
  } else {
    return std::nullopt;
  }
  std::string out = std::string(d.substr(0, 1)) + six;
  if (d.size() == 12) out += d[11];
  return out;
}

std::optional<std::string> gs1_bracketed(std::string_view data) {
  if (!data.empty() && (data[0] == '[' || data[0] == '(')) return std::string(data);
  std::string out;
  auto skip_separators = [&] {
    for (;;) {
      if (!data.empty() && data[0] == '\x1d') {
        data.remove_prefix(1);
      } else if (data.substr(0, 2) == "{1") {
        data.remove_prefix(2);
      } else {
        return;
      }
    }
  };
  skip_separators();
  if (data.empty()) return std::nullopt;
  while (!data.empty()) {
    std::optional<AiRule> rule = ai_rule(data);
    if (!rule || data.size() < static_cast<size_t>(rule->ai_len)) return std::nullopt;
    out += '[';
    out += data.substr(0, static_cast<size_t>(rule->ai_len));
    out += ']';
    data.remove_prefix(static_cast<size_t>(rule->ai_len));
    size_t len;
    if (rule->data_len > 0) {
      len = std::min(data.size(), static_cast<size_t>(rule->data_len));
    } else {
      len = std::min(data.find('\x1d'), data.find("{1"));
      len = std::min(len, data.size());
    }
    out += data.substr(0, len);
    data.remove_prefix(len);
    skip_separators();
  }
  return out;
}

std::optional<DotImage> draw_linear(const LinearBarcode& code, const Note& note) {
  const int module = clamp_noted(code.module_width, 1, 8, "barcode module width", note);
  const int height = clamp_noted(code.height, 1, 255, "barcode height", note);
  std::string input = code.data;
  std::string hri;
  int type = 0;
  int options = 0;
  bool gs1 = false;
  const size_t n = code.data.size();
  switch (code.symbology) {
    case LinearSymbology::kUpcA:
      // zint would pad a short number with zeros; the printer takes 11 or 12 digits only.
      if (n != 11 && n != 12) {
        note("UPC-A data of " + std::to_string(n) + " digits refused");
        return std::nullopt;
      }
      type = n == 12 ? BARCODE_UPCA_CHK : BARCODE_UPCA;
      break;
    case LinearSymbology::kUpcE:
      // The printer takes UPC-E as the full UPC-A number and suppresses the zeros itself;
      // the short six to eight digit forms pass straight on.
      if (n == 11 || n == 12) {
        std::optional<std::string> e = upce_from_upca(code.data);
        if (!e) {
          note("UPC-A number " + printable(code.data) + " has no UPC-E form");
          return std::nullopt;
        }
        input = *e;
      }
      type = input.size() == 8 ? BARCODE_UPCE_CHK : BARCODE_UPCE;
      break;
    case LinearSymbology::kEan13:
    case LinearSymbology::kEan8:
      type = (n == 8 || n == 13) ? BARCODE_EANX_CHK : BARCODE_EANX;
      break;
    case LinearSymbology::kCode39: {
      // The start and stop '*' may come with the data; zint adds its own. zint would also
      // take lower case as capitals, which the printer refuses.
      std::string_view d = code.data;
      if (!d.empty() && d.front() == '*') d.remove_prefix(1);
      if (!d.empty() && d.back() == '*') d.remove_suffix(1);
      const bool valid = std::all_of(d.begin(), d.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
               std::string_view(" $%+-./").find(c) != std::string_view::npos;
      });
      if (!valid) {
        note("CODE39 data " + printable(code.data) + " has characters CODE39 lacks");
        return std::nullopt;
      }
      input = std::string(d);
      type = BARCODE_CODE39;
      break;
    }
    case LinearSymbology::kItf:
      // Digits go in pairs; zint would put a zero in front of an odd count.
      if (n % 2 != 0) {
        note("ITF data of " + std::to_string(n) + " digits refused: the count must be even");
        return std::nullopt;
      }
      type = BARCODE_C25INTER;
      break;
    case LinearSymbology::kCodabar:
      type = BARCODE_CODABAR;
      break;
    case LinearSymbology::kCode93:
      type = BARCODE_CODE93;
      break;
    case LinearSymbology::kCode128: {
      Code128Text t = code128_text(code.data);
      for (const std::string& s : t.notes) note(s);
      if (!t.ok) return std::nullopt;
      if (t.gs1) {
        std::optional<std::string> bracketed = gs1_bracketed(t.text);
        if (!bracketed) {
          note("GS1-128 data " + printable(t.text) + " is not a GS1 element string");
          return std::nullopt;
        }
        input = *bracketed;
        type = BARCODE_GS1_128;  // zint's own text shows the AIs in parentheses
        gs1 = true;
        break;
      }
      input = t.text;
      hri = printable(t.text);
      type = BARCODE_CODE128;
      if (t.reader_init) options |= READER_INIT;
      break;
    }
  }
  if ((code.symbology == LinearSymbology::kEan8 && n != 7 && n != 8) ||
      (code.symbology == LinearSymbology::kEan13 && n != 12 && n != 13)) {
    note("EAN data of " + std::to_string(n) + " digits refused");
    return std::nullopt;
  }
  SymbolPtr s = encode(type, input, note, [&](zint_symbol& z) {
    z.output_options |= options;
    if (gs1) z.input_mode = GS1_MODE | (!input.empty() && input[0] == '(' ? GS1PARENS_MODE : 0);
  });
  if (!s) return std::nullopt;
  if (s->rows < 1 || s->width < 1) {
    note("barcode came out empty");
    return std::nullopt;
  }
  // Only the bar row: zint keeps an add-on or its own guard rows out of a plain linear code.
  zint_symbol& z = *s;
  z.rows = 1;
  DotImage img = lay_out(z, module, [&](int) { return height; });
  img.hri = hri.empty() ? printable(reinterpret_cast<const char*>(z.text)) : hri;
  return img;
}

std::optional<DotImage> draw_symbol(const Symbol2D& sym, const Note& note) {
  switch (sym.kind) {
    case SymbolKind::kQrModel1:
    case SymbolKind::kQrModel2: {
      // No encoder at hand makes model 1 symbols; model 2 carries the same data.
      if (sym.kind == SymbolKind::kQrModel1) note("QR Code model 1 drawn as model 2");
      const int module = clamp_noted(sym.module_size, 1, 16, "QR Code module size", note);
      const int level = clamp_noted(sym.error_level, 0, 3, "QR Code error correction", note);
      SymbolPtr s = encode(BARCODE_QRCODE, sym.data, note, [&](zint_symbol& z) {
        z.option_1 = level + 1;  // zint's 1..4 for L, M, Q, H
      });
      if (!s) return std::nullopt;
      return lay_out(*s, module, [&](int) { return module; });
    }
    case SymbolKind::kMicroQr: {
      const int module = clamp_noted(sym.module_size, 1, 16, "Micro QR module size", note);
      const int level = clamp_noted(sym.error_level, 0, 2, "Micro QR error correction", note);
      SymbolPtr s = encode(
          BARCODE_MICROQR, sym.data,
          [&](const std::string& why) { note("Micro QR not drawn: " + why); },
          [&](zint_symbol& z) { z.option_1 = level + 1; });
      if (!s) return std::nullopt;
      return lay_out(*s, module, [&](int) { return module; });
    }
    case SymbolKind::kDataMatrix: {
      const int module = clamp_noted(sym.module_size, 1, 16, "DataMatrix module size", note);
      SymbolPtr s = encode(BARCODE_DATAMATRIX, sym.data, note);
      if (!s) return std::nullopt;
      return lay_out(*s, module, [&](int) { return module; });
    }
    case SymbolKind::kPdf417: {
      const int module = clamp_noted(sym.module_size, 1, 8, "PDF417 module width", note);
      const int row = clamp_noted(sym.pdf_row_height, 1, 16, "PDF417 row height", note);
      const int columns = clamp_noted(sym.pdf_columns, 0, 30, "PDF417 columns", note);
      int rows = clamp_noted(sym.pdf_rows, 0, 90, "PDF417 rows", note);
      if (rows != 0 && rows < 3) rows = 3;
      int level = sym.error_level < 0
                      ? -1
                      : clamp_noted(sym.error_level, 0, 8, "PDF417 error correction", note);
      if (sym.pdf_ratio > 0) level = pdf417_level_for_ratio(sym, columns, rows);
      SymbolPtr s = encode(sym.pdf_truncated ? BARCODE_PDF417COMP : BARCODE_PDF417, sym.data, note,
                           [&](zint_symbol& z) {
                             z.option_1 = level;  // -1: zint chooses by the data's length
                             z.option_2 = columns;
                             z.option_3 = rows;
                           });
      if (!s) return std::nullopt;
      return lay_out(*s, module, [&](int) { return row * module; });
    }
    case SymbolKind::kMaxiCode:
      return draw_maxicode(sym, note);
    case SymbolKind::kDataBarStacked:
      return draw_databar(sym, note);
  }
  return std::nullopt;
}

}  // namespace zev::sim
