// SPDX-License-Identifier: MIT
// Option parsing and the value forms of the subcommands.
#include "args.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "zev.h"

namespace zev::cli {
namespace {

const OptionSpec* find_long(std::span<const OptionSpec> options, std::string_view name) {
  for (const OptionSpec& o : options) {
    if (name == o.name) return &o;
  }
  return nullptr;
}

const OptionSpec* find_short(std::span<const OptionSpec> options, char name) {
  for (const OptionSpec& o : options) {
    if (o.short_name != 0 && o.short_name == name) return &o;
  }
  return nullptr;
}

bool is_negative_number(std::string_view word) {
  return word.size() >= 2 && word[0] == '-' && word[1] >= '0' && word[1] <= '9';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::array<Symbology, 16> kSymbologies{{
    {"upca", ZEV_UPC_A},
    {"upce", ZEV_UPC_E},
    {"ean8", ZEV_EAN8},
    {"ean13", ZEV_EAN13},
    {"itf", ZEV_ITF},
    {"codabar", ZEV_CODABAR},
    {"code39", ZEV_CODE39},
    {"code93", ZEV_CODE93},
    {"code128", ZEV_CODE128},
    {"pdf417", ZEV_PDF417},
    {"qr", ZEV_QR},
    {"qr1", ZEV_QR_MODEL1},
    {"databar", ZEV_GS1_DATABAR},
    {"maxicode2", ZEV_MAXICODE_MODE2},
    {"maxicode3", ZEV_MAXICODE_MODE3},
    {"maxicode4", ZEV_MAXICODE_MODE4},
}};

constexpr CodeTable kCodeTables[] = {
    {"cp437", ZEV_CODE_TABLE_PC437, "English, box drawing (the printer's start table)"},
    {"cp850", ZEV_CODE_TABLE_PC850, "Western Europe"},
    {"cp860", ZEV_CODE_TABLE_PC860, "Portuguese"},
    {"cp863", ZEV_CODE_TABLE_PC863, "Canadian French"},
    {"cp865", ZEV_CODE_TABLE_PC865, "Nordic"},
    {"cp851", ZEV_CODE_TABLE_PC851, "Greek"},
    {"cp857", ZEV_CODE_TABLE_PC857, "Turkish"},
    {"cp737", ZEV_CODE_TABLE_PC737, "Greek"},
    {"iso8859-7", ZEV_CODE_TABLE_ISO8859_7, "Greek"},
    {"cp1252", ZEV_CODE_TABLE_WPC1252, "Western Europe (Windows), curly quotes and the euro"},
    {"cp866", ZEV_CODE_TABLE_PC866, "Russian, Cyrillic"},
    {"cp852", ZEV_CODE_TABLE_PC852, "Central Europe: Polish, Czech, Slovak, Hungarian"},
    {"cp858", ZEV_CODE_TABLE_PC858, "Western Europe, with the euro"},
    {"cp775", ZEV_CODE_TABLE_WPC775, "Baltic"},
    {"cp855", ZEV_CODE_TABLE_PC855, "Cyrillic"},
    {"cp861", ZEV_CODE_TABLE_PC861, "Icelandic"},
    {"cp862", ZEV_CODE_TABLE_PC862, "Hebrew"},
    {"cp869", ZEV_CODE_TABLE_PC869, "Greek"},
    {"iso8859-2", ZEV_CODE_TABLE_ISO8859_2, "Central Europe"},
    {"iso8859-15", ZEV_CODE_TABLE_ISO8859_15, "Western Europe, with the euro"},
    {"cp1125", ZEV_CODE_TABLE_PC1125, "Ukrainian"},
    {"cp1250", ZEV_CODE_TABLE_WPC1250, "Central Europe (Windows)"},
    {"cp1251", ZEV_CODE_TABLE_WPC1251, "Cyrillic (Windows)"},
    {"cp1253", ZEV_CODE_TABLE_WPC1253, "Greek (Windows)"},
    {"cp1254", ZEV_CODE_TABLE_WPC1254, "Turkish (Windows)"},
    {"cp1255", ZEV_CODE_TABLE_WPC1255, "Hebrew (Windows)"},
    {"cp1256", ZEV_CODE_TABLE_WPC1256, "Arabic (Windows)"},
    {"cp1257", ZEV_CODE_TABLE_WPC1257, "Baltic (Windows)"},
    {"cp1258", ZEV_CODE_TABLE_WPC1258, "Vietnamese (Windows)"},
    {"kz1048", ZEV_CODE_TABLE_KZ1048, "Kazakh"},
};

// A code page's name without case, separators or prefix: "CP852", "pc-852" and "852" are all
// "852"; "ISO-8859-7" is "iso88597"; "RK1048" is "1048" as "KZ1048" is.
std::string normalised_code_page(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  for (const char* prefix : {"windows", "wpc", "cp", "pc", "ibm", "kz", "rk"}) {
    const std::string_view p(prefix);
    if (out.size() > p.size() && out.compare(0, p.size(), p) == 0 &&
        std::isdigit(static_cast<unsigned char>(out[p.size()]))) {
      return out.substr(p.size());
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> ParsedArgs::value(const std::string& name) const {
  auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

std::optional<ParsedArgs> parse_options(std::span<const std::string> args,
                                        std::span<const OptionSpec> options, std::string& error,
                                        bool stop_at_positional, std::vector<std::string>* rest) {
  ParsedArgs parsed;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") {
      parsed.positionals.insert(parsed.positionals.end(), args.begin() + i + 1, args.end());
      break;
    }
    if (word.size() < 2 || word[0] != '-' || is_negative_number(word)) {
      if (stop_at_positional) {
        if (rest) rest->assign(args.begin() + i, args.end());
        return parsed;
      }
      parsed.positionals.push_back(word);
      continue;
    }
    const OptionSpec* option = nullptr;
    std::optional<std::string> inline_value;
    std::string shown;
    if (word[1] == '-') {
      std::string_view body = std::string_view(word).substr(2);
      const size_t eq = body.find('=');
      if (eq != std::string_view::npos) {
        inline_value = std::string(body.substr(eq + 1));
        body = body.substr(0, eq);
      }
      shown = "--" + std::string(body);
      option = find_long(options, body);
    } else {
      shown = word.substr(0, 2);
      option = find_short(options, word[1]);
      if (option && word.size() > 2) inline_value = word.substr(2);
    }
    if (!option) {
      error = "unknown option " + shown;
      return std::nullopt;
    }
    if (!option->value_name) {
      if (inline_value) {
        error = "option " + shown + " takes no value";
        return std::nullopt;
      }
      parsed.flags.insert(option->name);
      continue;
    }
    if (!inline_value) {
      if (i + 1 >= args.size()) {
        error = "option " + shown + " needs a value (" + option->value_name + ")";
        return std::nullopt;
      }
      inline_value = args[++i];
    }
    parsed.values[option->name] = *inline_value;
  }
  if (rest) rest->clear();
  return parsed;
}

std::optional<int64_t> parse_int(std::string_view text, int64_t min, int64_t max) {
  int64_t value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (first == last || ec != std::errc() || ptr != last || value < min || value > max) {
    return std::nullopt;
  }
  return value;
}

std::optional<int32_t> parse_text_size(std::string_view text) {
  const size_t x = text.find_first_of("xX");
  std::optional<int64_t> w;
  std::optional<int64_t> h;
  if (x == std::string_view::npos) {
    w = h = parse_int(text, 1, 8);
  } else {
    w = parse_int(text.substr(0, x), 1, 8);
    h = parse_int(text.substr(x + 1), 1, 8);
  }
  if (!w || !h) return std::nullopt;
  return static_cast<int32_t>(ZEV_TEXT_SIZE(*w, *h));
}

std::optional<std::vector<uint8_t>> parse_hex(std::string_view text) {
  std::vector<uint8_t> bytes;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == ',' || c == ':' || c == '\t') {
      ++i;
      continue;
    }
    if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
    if (i + 1 >= text.size()) return std::nullopt;
    const int hi = hex_value(text[i]);
    const int lo = hex_value(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
    i += 2;
  }
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

std::optional<int32_t> parse_alignment(std::string_view text) {
  if (text == "left") return ZEV_ALIGN_LEFT;
  if (text == "center" || text == "centre") return ZEV_ALIGN_CENTER;
  if (text == "right") return ZEV_ALIGN_RIGHT;
  return std::nullopt;
}

std::span<const Symbology> symbologies() { return kSymbologies; }

std::optional<Symbology> find_symbology(std::string_view name) {
  for (const Symbology& s : kSymbologies) {
    if (name == s.name) return s;
  }
  return std::nullopt;
}

std::optional<int32_t> parse_hri(std::string_view text) {
  if (text == "none") return ZEV_HRI_NONE;
  if (text == "above") return ZEV_HRI_ABOVE;
  if (text == "below") return ZEV_HRI_BELOW;
  return std::nullopt;
}

std::optional<int32_t> parse_image_width(std::string_view text) {
  if (text == "full") return ZEV_BITMAP_FULL_WIDTH;
  if (text == "native") return ZEV_BITMAP_OWN_WIDTH;
  if (auto dots = parse_int(text, 1, ZEV_PRINT_WIDTH)) return static_cast<int32_t>(*dots);
  return std::nullopt;
}

std::string options_help(std::span<const OptionSpec> options) {
  std::string out;
  for (const OptionSpec& o : options) {
    std::string left = "  ";
    left += o.short_name ? std::string("-") + o.short_name + ", " : std::string("    ");
    left += "--";
    left += o.name;
    if (o.value_name) {
      left += ' ';
      left += o.value_name;
    }
    if (left.size() < 28)
      left.resize(28, ' ');
    else
      left += "  ";
    out += left + o.help + "\n";
  }
  return out;
}

std::string to_hex(std::span<const uint8_t> bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
    if (i) out += ' ';
    out += hex;
  }
  return out;
}

bool is_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    uint32_t cp = 0;
    size_t len = 0;
    uint32_t min = 0;
    if (b0 < 0x80) {
      cp = b0;
      len = 1;
    } else if ((b0 & 0xE0) == 0xC0) {
      cp = b0 & 0x1F;
      len = 2;
      min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      cp = b0 & 0x0F;
      len = 3;
      min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      cp = b0 & 0x07;
      len = 4;
      min = 0x10000;
    } else {
      return false;
    }
    if (i + len > text.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

std::optional<int32_t> parse_dither(std::string_view text) {
  if (text == "floyd-steinberg" || text == "fs") return ZEV_DITHER_FLOYD_STEINBERG;
  if (text == "atkinson") return ZEV_DITHER_ATKINSON;
  if (text == "threshold") return ZEV_DITHER_THRESHOLD;
  return std::nullopt;
}

std::span<const CodeTable> code_tables() { return kCodeTables; }

const CodeTable* find_code_table(std::string_view name) {
  const std::string wanted = normalised_code_page(name);
  for (const CodeTable& t : kCodeTables) {
    if (wanted == normalised_code_page(t.name)) return &t;
  }
  return nullptr;
}

}  // namespace zev::cli
