// SPDX-License-Identifier: MIT
// Command-line parsing in small pieces: options against a table, and the value forms the
// subcommands take (numbers, sizes, hex bytes, names of alignments and symbologies).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zev::cli {

// One option a subcommand accepts: --name (and -s when short_name is set), with a value
// when value_name is set.
struct OptionSpec {
  const char* name;
  char short_name;
  const char* value_name;  // null: a flag without a value
  const char* help;
};

struct ParsedArgs {
  std::map<std::string, std::string> values;  // options with a value, by long name (last wins)
  std::set<std::string> flags;                // flags that were given, by long name
  std::vector<std::string> positionals;

  bool has(const std::string& name) const { return flags.count(name) || values.count(name); }
  std::optional<std::string> value(const std::string& name) const;
};

// Parses args against the options. "--name=value", "--name value", "-s value" and "--" (the
// rest are positionals) are understood; a word that starts with '-' and a digit is a
// positional (a negative number). With stop_at_positional the parse ends at the first
// positional, which stays in `rest` with everything after it. nullopt and error set for an
// unknown option, a missing value, or a value given to a flag.
std::optional<ParsedArgs> parse_options(std::span<const std::string> args,
                                        std::span<const OptionSpec> options, std::string& error,
                                        bool stop_at_positional = false,
                                        std::vector<std::string>* rest = nullptr);

// A decimal integer in [min, max], nothing before or after it.
std::optional<int64_t> parse_int(std::string_view text, int64_t min, int64_t max);

// Character size "WxH" with W and H from 1 to 8 (or one number N for NxN), as the size byte
// of the printer: width less one in the high four bits, height less one in the low four.
std::optional<int32_t> parse_text_size(std::string_view text);

// Hex bytes: pairs of hex digits, optionally with 0x prefixes and separated by spaces,
// commas or colons ("1B 40", "1b40", "0x1B,0x40"). nullopt for anything else or no bytes.
std::optional<std::vector<uint8_t>> parse_hex(std::string_view text);

// left, center (or centre), right -> ZEV_ALIGN_LEFT, _CENTER, _RIGHT.
std::optional<int32_t> parse_alignment(std::string_view text);

// The symbology names of the barcode subcommand and their codes (upca -> ZEV_UPC_A ...).
struct Symbology {
  const char* name;
  int32_t code;
};
std::span<const Symbology> symbologies();
std::optional<Symbology> find_symbology(std::string_view name);

// none, above, below -> ZEV_HRI_NONE, _ABOVE, _BELOW (where the human-readable text goes).
std::optional<int32_t> parse_hri(std::string_view text);

// Image print width: full (ZEV_BITMAP_FULL_WIDTH, the whole 384 dots), native
// (ZEV_BITMAP_OWN_WIDTH, the image's own) or dots from 1 to 384.
std::optional<int32_t> parse_image_width(std::string_view text);

// floyd-steinberg (or fs), atkinson, threshold -> ZEV_DITHER_FLOYD_STEINBERG, _ATKINSON,
// _THRESHOLD.
std::optional<int32_t> parse_dither(std::string_view text);

// The printer's code tables by the names of their code pages, for --codepage and `zev
// codepages`: cp437, cp852, iso8859-7, kz1048 ...
struct CodeTable {
  const char* name;
  int32_t table;    // ZEV_CODE_TABLE_...
  const char* use;  // what it is for, in words
};
// In the order of their ESC t numbers.
std::span<const CodeTable> code_tables();
// A table by its code page's name, in any case and with or without separators or a cp, pc,
// wpc, ibm or windows- prefix: cp852, PC852, 852, windows-1252, ISO-8859-7. Null when unknown.
const CodeTable* find_code_table(std::string_view name);

// The help lines for a table of options, one per option.
std::string options_help(std::span<const OptionSpec> options);

// Hex bytes as text, "1B 40 0A".
std::string to_hex(std::span<const uint8_t> bytes);

// Whether the text is well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool is_utf8(std::string_view text);

}  // namespace zev::cli
