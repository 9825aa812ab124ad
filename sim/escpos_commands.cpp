// SPDX-License-Identifier: MIT
// The printer's command set as one table: each command's introducer, how its parameters are
// counted, what it does and which family reads it. The interpreter frames every command by
// this table alone, and the command list of sim/README.md is made from it.
#include <algorithm>
#include <cstring>

#include "escpos_common.h"
#include "escpos_interpreter.h"

namespace zev::sim {

using namespace escpos;

namespace {

// An introducer from a string literal, embedded NUL bytes included.
template <size_t N>
constexpr std::string_view b(const char (&s)[N]) {
  return {s, N - 1};
}

using I = Interpreter;
using S = Shape;
using H = Handling;

}  // namespace

std::span<const CommandEntry> Interpreter::commands() {
  // Groups: the single control bytes, ESC, FS, GS, DLE, then this printer's own commands.
  // (Left as written: an introducer stays on one line, its letter apart from a hex escape.)
  // clang-format off
  static const CommandEntry table[] = {
      {b("\x00"), S::kFixed, 0, H::kLogged, "NUL", "ignored (a run of them is logged as one line)"},
      {b("\x09"), S::kFixed, 0, H::kDrawn, "HT",
       "to the next tab position (ESC D; default every 8 characters of the font in force)",
       &I::on_tab},
      {b("\x0a"), S::kFixed, 0, H::kDrawn, "LF", "prints the line and feeds by the line spacing"},
      {b("\x0c"), S::kFixed, 0, H::kDrawn, "FF",
       "prints the line; in page mode prints the page and returns to standard mode",
       &I::on_form_feed},
      {b("\x0d"), S::kFixed, 0, H::kLogged, "CR", "carriage return (no automatic line feed)",
       &I::on_carriage_return},
      {b("\x18"), S::kFixed, 0, H::kDrawn, "CAN", "page mode: clears the page", &I::on_cancel},
      {b("\x07"), S::kFixed, 0, H::kDrawn, "BEL", "beep: a hollow square at the right edge",
       &I::on_bell},
      {b("\x04"), S::kFixed, 0, H::kAnswered, "EOT", "card reader disarm (older firmware)",
       &I::on_disarm_byte},

      {b("\x1b\x0c"), S::kFixed, 0, H::kDrawn, "ESC FF", "page mode: prints the page and keeps it",
       &I::on_print_page},
      {b("\x1b "), S::kFixed, 1, H::kDrawn, "ESC SP", "character spacing (times the width)",
       &I::on_spacing},
      {b("\x1b!"), S::kFixed, 1, H::kDrawn, "ESC !",
       "font A or B, emphasis, double height and width, underline", &I::on_print_mode},
      {b("\x1b$"), S::kFixed, 2, H::kDrawn, "ESC $", "absolute position in the line",
       &I::on_absolute_position},
      {b("\x1b%"), S::kFixed, 1, H::kDrawn, "ESC %", "user-defined characters on or off",
       &I::on_user_set},
      {b("\x1b&"), S::kUserCharacters, 0, H::kDrawn, "ESC &",
       "defines user-defined characters (y = 3; 32 to 126)", &I::on_define_characters},
      {b("\x1b(A"), S::kLength16, 0, H::kDrawn, "ESC ( A", "beeper: a hollow square",
       &I::on_beeper},
      {b("\x1b("), S::kLength16, 1, H::kFramed, "ESC ( x", "the other ESC ( functions"},
      {b("\x1b*"), S::kBitImage, 0, H::kDrawn, "ESC *",
       "bit image in the line: 8-dot bands three dots tall, 24-dot bands; single density doubled",
       &I::on_bit_image},
      {b("\x1b-"), S::kFixed, 1, H::kDrawn, "ESC -", "underline 1 or 2 dots (other values ignored)",
       &I::on_underline},
      {b("\x1b" "2"), S::kFixed, 0, H::kDrawn, "ESC 2", "default line spacing", &I::on_line_spacing},
      {b("\x1b" "3"), S::kFixed, 1, H::kDrawn, "ESC 3",
       "line spacing in dots (never below the tallest cell of the line)", &I::on_line_spacing},
      {b("\x1b" "4"), S::kOptionalByte, 1, H::kDrawn, "ESC 4", "italic on; ESC 4 0 and ESC 4 1 off and on",
       &I::on_italic},
      {b("\x1b" "5"), S::kFixed, 0, H::kDrawn, "ESC 5", "italic off", &I::on_italic},
      {b("\x1b<"), S::kFixed, 0, H::kLogged, "ESC <", "return home (no moving head)",
       &I::on_settings},
      {b("\x1b="), S::kFixed, 1, H::kLogged, "ESC =", "peripheral device", &I::on_settings},
      {b("\x1b?"), S::kFixed, 1, H::kDrawn, "ESC ?", "cancels a user-defined character",
       &I::on_cancel_character},
      {b("\x1b@"), S::kFixed, 0, H::kDrawn, "ESC @",
       "initialize: every mode, the print area, the tabs and the user-defined characters back to "
       "their defaults; page mode ends",
       &I::on_initialize},
      {b("\x1b" "B"), S::kFixed, 2, H::kDrawn, "ESC B", "buzzer n times t x 50 ms: a hollow square",
       &I::on_buzzer},
      {b("\x1b" "D"), S::kTabs, 0, H::kDrawn, "ESC D",
       "tab positions in characters, ascending, up to 32; ended by NUL or a value not larger than "
       "the one before",
       &I::on_tabs},
      {b("\x1b" "E"), S::kFixed, 1, H::kDrawn, "ESC E", "emphasis (bit 0)", &I::on_emphasis},
      {b("\x1b" "G"), S::kFixed, 1, H::kDrawn, "ESC G", "double strike, drawn as emphasis (bit 0)",
       &I::on_emphasis},
      {b("\x1b" "J"), S::kFixed, 1, H::kDrawn, "ESC J", "prints and feeds n dots", &I::on_feed},
      {b("\x1b" "K"), S::kFixed, 1, H::kDrawn, "ESC K", "prints and feeds back n dots", &I::on_feed},
      {b("\x1b" "L"), S::kFixed, 0, H::kDrawn, "ESC L", "page mode", &I::on_page_mode},
      {b("\x1bMH"), S::kFixed, 0, H::kAnswered, "ESC M H", "card reader arm (reader type 0)",
       &I::on_reader},
      {b("\x1bME"), S::kFixed, 0, H::kAnswered, "ESC M E", "card reader arm (reader type 1)",
       &I::on_reader},
      {b("\x1bMB"), S::kFixed, 0, H::kAnswered, "ESC M B", "card reader arm (reader type A)",
       &I::on_reader},
      {b("\x1bMc"), S::kFixed, 0, H::kAnswered, "ESC M c", "card reader disarm (newer firmware)",
       &I::on_reader},
      {b("\x1bMI"), S::kFixed, 0, H::kAnswered, "ESC M I", "card reader setting: 37 80 type 00",
       &I::on_reader},
      {b("\x1bM"), S::kFixed, 1, H::kDrawn, "ESC M",
       "font A (0, 48), B (1, 49) or C (2, 50; 8 x 16)", &I::on_font},
      {b("\x1b" "R"), S::kFixed, 1, H::kDrawn, "ESC R", "international character sets 0 to 13",
       &I::on_international_set},
      {b("\x1b" "S"), S::kFixed, 0, H::kDrawn, "ESC S", "standard mode: the page is dropped",
       &I::on_standard_mode},
      {b("\x1b" "T"), S::kFixed, 1, H::kDrawn, "ESC T", "page mode print direction 0 to 3", &I::on_page_direction},
      {b("\x1b" "U"), S::kFixed, 1, H::kLogged, "ESC U", "unidirectional printing", &I::on_settings},
      {b("\x1b" "V"), S::kFixed, 1, H::kDrawn, "ESC V", "characters turned 90 degrees", &I::on_rotation},
      {b("\x1b" "W"), S::kFixed, 8, H::kDrawn, "ESC W", "page mode print area x, y, width, height",
       &I::on_page_area},
      {b("\x1b\\"), S::kFixed, 2, H::kDrawn, "ESC \\", "relative position in the line",
       &I::on_relative_position},
      {b("\x1b" "Z"), S::kOldSymbol, 0, H::kDrawn, "ESC Z",
       "two-dimensional symbol in the older form: QR Code, PDF417 or DataMatrix as GS Z chose",
       &I::on_old_symbol},
      {b("\x1b" "a"), S::kFixed, 1, H::kDrawn, "ESC a",
       "alignment, taken when the line's first character is placed", &I::on_align},
      {b("\x1b" "c"), S::kFixed, 2, H::kLogged, "ESC c", "paper sensors and panel buttons", &I::on_settings},
      {b("\x1b" "d"), S::kFixed, 1, H::kDrawn, "ESC d", "prints and feeds n lines", &I::on_feed},
      {b("\x1b" "e"), S::kFixed, 1, H::kDrawn, "ESC e", "prints and feeds back n lines", &I::on_feed},
      {b("\x1b" "f"), S::kFixed, 2, H::kFramed, "ESC f", "cut sheet wait time"},
      {b("\x1b" "i"), S::kFixed, 0, H::kDrawn, "ESC i", "full cut: a cut line, then a new page", &I::on_cut},
      {b("\x1b" "m"), S::kFixed, 0, H::kDrawn, "ESC m", "partial cut", &I::on_cut},
      {b("\x1b" "p"), S::kFixed, 3, H::kDrawn, "ESC p",
       "drawer pulse: logged with its pin and times, a filled square at the right edge",
       &I::on_pulse},
      {b("\x1b" "r"), S::kFixed, 1, H::kLogged, "ESC r", "print colour (one colour drawn)", &I::on_settings},
      {b("\x1b" "t"), S::kFixed, 1, H::kDrawn, "ESC t",
       "code table (the list below); others logged and drawn as PC437", &I::on_code_table},
      {b("\x1b" "u"), S::kFixed, 1, H::kAnswered, "ESC u", "drawer status: one byte", &I::on_peripheral_status},
      {b("\x1b" "v"), S::kFixed, 0, H::kAnswered, "ESC v", "paper sensor status: one byte", &I::on_paper_status},
      {b("\x1b{"), S::kFixed, 1, H::kDrawn, "ESC {", "upside-down lines", &I::on_upside_down},

      {b("\x1c!"), S::kFixed, 1, H::kLogged, "FS !", "Kanji print modes", &I::on_kanji},
      {b("\x1c&"), S::kFixed, 0, H::kLogged, "FS &", "Kanji mode on", &I::on_kanji},
      {b("\x1c-"), S::kFixed, 1, H::kLogged, "FS -", "Kanji underline", &I::on_kanji},
      {b("\x1c."), S::kFixed, 0, H::kLogged, "FS .", "Kanji mode off", &I::on_kanji},
      {b("\x1c" "2"), S::kFixed, 74, H::kFramed, "FS 2", "defines a user-defined Kanji character"},
      {b("\x1c?"), S::kFixed, 2, H::kFramed, "FS ?", "cancels a user-defined Kanji character"},
      {b("\x1c" "C"), S::kFixed, 1, H::kLogged, "FS C", "Kanji code system", &I::on_kanji},
      {b("\x1c" "S"), S::kFixed, 2, H::kLogged, "FS S", "Kanji spacing", &I::on_kanji},
      {b("\x1c" "W"), S::kFixed, 1, H::kLogged, "FS W", "Kanji quadruple size", &I::on_kanji},
      {b("\x1c" "g"), S::kNvMemory, 0, H::kFramed, "FS g", "NV user memory (no reply)"},
      {b("\x1c" "p"), S::kFixed, 2, H::kDrawn, "FS p", "prints NV bit image n, scaled by m", &I::on_nv_print},
      {b("\x1c" "q"), S::kNvImages, 0, H::kDrawn, "FS q", "defines the NV bit images (replacing the old ones)",
       &I::on_nv_define},
      {b("\x1c("), S::kLength16, 1, H::kFramed, "FS ( x",
       "Kanji, receipt enhancement and label functions"},

      {b("\x1d!"), S::kFixed, 1, H::kDrawn, "GS !", "sizes 1 to 8 in each direction", &I::on_size},
      {b("\x1d$"), S::kFixed, 2, H::kDrawn, "GS $", "page mode: absolute vertical position",
       &I::on_vertical_position},
      {b("\x1d(H"), S::kLength16, 0, H::kAnswered, "GS ( H",
       "fn 48: the process ID response 37 22 d1 d2 d3 d4 00", &I::on_process_id},
      {b("\x1d(L"), S::kLength16, 0, H::kDrawn, "GS ( L",
       "graphics: print buffer (fn 112, 113, 50), NV and download graphics by key (fn 67, 68, 83, "
       "84, printed by fn 69, 85, deleted by fn 65, 66, 81, 82)",
       &I::on_graphics},
      {b("\x1d(k"), S::kLength16, 0, H::kDrawn, "GS ( k",
       "PDF417 (error correction by level or ratio), QR Code, Micro QR, MaxiCode, GS1 DataBar",
       &I::on_symbol},
      {b("\x1d("), S::kLength16, 1, H::kFramed, "GS ( x",
       "the other GS ( functions (test print, settings, customization)"},
      {b("\x1d*"), S::kDownloadImage, 0, H::kDrawn, "GS *", "defines the downloaded bit image",
       &I::on_download_image},
      {b("\x1d/"), S::kFixed, 1, H::kDrawn, "GS /", "prints the downloaded bit image, scaled by m",
       &I::on_print_download_image},
      {b("\x1d" "8L"), S::kLength32, 0, H::kDrawn, "GS 8 L", "graphics with a 32-bit length", &I::on_graphics},
      {b("\x1d:"), S::kFixed, 0, H::kLogged, "GS :", "macro definition start or end (not kept)",
       &I::on_settings},
      {b("\x1d" "B"), S::kFixed, 1, H::kDrawn, "GS B", "white on black", &I::on_reverse},
      {b("\x1d" "C"), S::kCounter, 0, H::kFramed, "GS C", "counter printing"},
      {b("\x1d" "E"), S::kFixed, 1, H::kFramed, "GS E", "head control and print speed"},
      {b("\x1d" "H"), S::kFixed, 1, H::kDrawn, "GS H", "barcode text position", &I::on_barcode_setting},
      {b("\x1dIb"), S::kOptionalByte, 0, H::kAnswered, "GS I b", "the battery: 37 62 digit 00",
       &I::on_battery},
      {b("\x1dI"), S::kFixed, 1, H::kAnswered, "GS I",
       "printer information: 65 the firmware version; 1, 2, 3 model, type and ROM version; 33 "
       "type, 35, 96, 110 none (header only); 66 to 69 maker, model, serial, font; others no reply",
       &I::on_information},
      {b("\x1d" "L"), S::kFixed, 2, H::kDrawn, "GS L", "left margin in dots", &I::on_margin},
      {b("\x1d" "P"), S::kFixed, 2, H::kLogged, "GS P", "motion units (dots kept)", &I::on_settings},
      {b("\x1d" "T"), S::kFixed, 1, H::kDrawn, "GS T", "to the start of the line: 0 drops the line, 1 prints it",
       &I::on_line_start},
      {b("\x1d" "V"), S::kCut, 0, H::kDrawn, "GS V",
       "full and partial cuts (m 65, 66, 97, 98, 103, 104 feed n dots first)", &I::on_gs_cut},
      {b("\x1d" "W"), S::kFixed, 2, H::kDrawn, "GS W", "print area width in dots", &I::on_margin},
      {b("\x1d" "Z"), S::kFixed, 1, H::kDrawn, "GS Z",
       "symbol type of ESC Z: 0 PDF417, 1 "
       "DataMatrix, 2 QR Code",
       &I::on_old_symbol_type},
      {b("\x1d\\"), S::kFixed, 2, H::kDrawn, "GS \\", "page mode: relative vertical position",
       &I::on_vertical_position},
      {b("\x1d^"), S::kFixed, 3, H::kLogged, "GS ^", "runs a macro (none is kept)",
       &I::on_settings},
      {b("\x1d" "a"), S::kFixed, 1, H::kLogged, "GS a", "automatic status back (no replies)", &I::on_settings},
      {b("\x1d" "b"), S::kFixed, 1, H::kLogged, "GS b", "font smoothing", &I::on_settings},
      {b("\x1d" "c"), S::kFixed, 0, H::kFramed, "GS c", "prints the counter"},
      {b("\x1d" "f"), S::kFixed, 1, H::kDrawn, "GS f", "barcode text font", &I::on_barcode_setting},
      {b("\x1d" "g"), S::kFixed, 4, H::kFramed, "GS g", "maintenance counters (no reply)"},
      {b("\x1d" "h"), S::kFixed, 1, H::kDrawn, "GS h", "barcode height", &I::on_barcode_setting},
      {b("\x1d" "j"), S::kFixed, 1, H::kLogged, "GS j", "automatic status back of the ink (none)",
       &I::on_settings},
      {b("\x1d" "k"), S::kBarcode, 0, H::kDrawn, "GS k",
       "UPC-A, UPC-E, EAN-13, EAN-8, CODE39, ITF, CODABAR (form A up to NUL or the first byte "
       "the symbology lacks), CODE93, CODE128 (form B)",
       &I::on_barcode},
      {b("\x1d" "r"), S::kFixed, 1, H::kAnswered, "GS r", "1 the paper sensor (near end 03, end 0C), 2 the drawer",
       &I::on_gs_status},
      {b("\x1dv0"), S::kRaster, 0, H::kDrawn, "GS v 0",
       "raster image, at double width and height for m 1 to 3", &I::on_raster},
      {b("\x1d" "w"), S::kFixed, 1, H::kDrawn, "GS w", "barcode module width", &I::on_barcode_setting},
      {b("\x1d" "z"), S::kFixed, 3, H::kFramed, "GS z", "online recovery wait time"},
      {b("\x1d|"), S::kFixed, 1, H::kFramed, "GS |", "print density"},

      {b("\x10\x04"), S::kStatusQuery, 0, H::kAnswered, "DLE EOT",
       "1 to 4: printer, off-line, error and paper sensor status; 7 and 8 no reply", &I::on_status},
      {b("\x10\x05"), S::kFixed, 1, H::kLogged, "DLE ENQ", "real-time request",
       &I::on_realtime_request},
      {b("\x10\x14"), S::kRealTime, 0, H::kAnswered, "DLE DC4",
       "1 drawer pulse, 2 the power-off notice 3B 30 00, 3 buzzer, 7 5 the battery, 8 clears the "
       "buffers and answers 37 25 00",
       &I::on_realtime},

      {b("\x08"), S::kQuery, 0, H::kAnswered, "08 a b",
       "the device's queries: 5E 45 the card-reader option, 4D 53 a track setting", &I::on_query},
      {b("\x1f"), S::kDriverId, 0, H::kLogged, "1F 5A",
       "driver identification block: checked against the rule and never printed", &I::on_driver_id},
  };
  // clang-format on
  return table;
}

const CommandEntry* Interpreter::find_command(const uint8_t* in, size_t n, bool* wait) {
  const CommandEntry* best = nullptr;
  bool longer_may_match = false;
  for (const CommandEntry& entry : commands()) {
    const std::string_view intro = entry.intro;
    if (static_cast<uint8_t>(intro[0]) != in[0]) continue;
    const size_t have = std::min(n, intro.size());
    if (std::memcmp(in, intro.data(), have) != 0) continue;
    if (have < intro.size()) {
      if (best == nullptr || intro.size() > best->intro.size()) longer_may_match = true;
    } else if (best == nullptr || intro.size() > best->intro.size()) {
      best = &entry;
    }
  }
  // A longer introducer that the bytes so far begin wins once it has come whole.
  if (longer_may_match) {
    if (wait) *wait = true;
    return nullptr;
  }
  if (wait) *wait = false;
  return best;
}

namespace escpos {

bool form_a_byte(int m, uint8_t c) {
  if (c == 0) return false;  // (strchr would find the terminator)
  const bool digit = c >= '0' && c <= '9';
  switch (m) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 5:
      return digit;
    case 4:
      return digit || (c >= 'A' && c <= 'Z') || std::strchr(" $%*+-./", c) != nullptr;
    case 6:
      return digit || (c >= 'A' && c <= 'D') || (c >= 'a' && c <= 'd') ||
             std::strchr("$+-./:", c) != nullptr;
    default:
      return false;
  }
}

}  // namespace escpos

Interpreter::Extent Interpreter::measure(const CommandEntry& entry, const uint8_t* in,
                                         size_t n) const {
  const size_t at = entry.intro.size();
  const uint8_t* p = in + at;
  const size_t have = n - at;
  auto whole = [](size_t length) { return Extent{length, length}; };
  // The head is read at once; the rest of the command is dropped as it arrives.
  auto too_large = [](size_t length, size_t head) { return Extent{length, head}; };
  switch (entry.shape) {
    case Shape::kFixed:
      return have < static_cast<size_t>(entry.params)
                 ? Extent{}
                 : whole(at + static_cast<size_t>(entry.params));
    case Shape::kOptionalByte:
      if (have < 1) return {};
      return whole(at + (p[0] <= entry.params ? 1 : 0));
    case Shape::kLength16: {
      const size_t head = at + static_cast<size_t>(entry.params) + 2;
      if (n < head) return {};
      return whole(head + le16(in + head - 2));
    }
    case Shape::kLength32: {
      if (have < 4) return {};
      const size_t len = le16(p) | le16(p + 2) << 16;
      if (len > kMaxGraphicsBytes) return too_large(at + 4 + len, at + 4);
      return whole(at + 4 + len);
    }
    case Shape::kBitImage: {
      if (have < 3) return {};
      const uint8_t m = p[0];
      const size_t column = m == 0 || m == 1 ? 1 : m == 32 || m == 33 ? 3 : 0;
      return whole(at + 3 + column * le16(p + 1));
    }
    case Shape::kRaster: {
      if (have < 5) return {};
      const size_t x = le16(p + 1), y = le16(p + 3);
      if (x > kMaxRasterRowBytes || x * y > kMaxRasterBytes)
        return too_large(at + 5 + x * y, at + 5);
      return whole(at + 5 + x * y);
    }
    case Shape::kDownloadImage:
      if (have < 2) return {};
      return whole(at + 2 + static_cast<size_t>(p[0]) * p[1] * 8);
    case Shape::kNvImages: {
      if (have < 1) return {};
      size_t pos = at + 1, total = 0;
      for (int i = 0; i < p[0]; ++i) {
        if (n < pos + 4) return {};
        const size_t bytes = le16(in + pos) * le16(in + pos + 2) * 8;
        total += bytes;
        // Too large to keep: this image is dropped as it comes, and the later ones after it.
        if (total > kMaxGraphicsBytes) return too_large(pos + 4 + bytes, pos + 4);
        pos += 4 + bytes;
      }
      return n < pos ? Extent{} : whole(pos);
    }
    case Shape::kUserCharacters: {
      if (have < 3) return {};
      const uint8_t y = p[0], c1 = p[1], c2 = p[2];
      // Outside its ranges only the head is taken: its data cannot be told apart.
      if (y < 1 || y > 3 || c1 < 32 || c2 > 126 || c1 > c2) return whole(at + 3);
      size_t pos = at + 3;
      for (int ch = c1; ch <= c2; ++ch) {
        if (n <= pos) return {};
        pos += 1 + static_cast<size_t>(y) * in[pos];
      }
      return n < pos ? Extent{} : whole(pos);
    }
    case Shape::kTabs: {
      // Up to 32 ascending positions; NUL ends the list and belongs to it, a value not larger
      // than the one before ends it and does not.
      size_t count = 0;
      for (;;) {
        if (count == kMaxTabs) return whole(at + count);
        if (have <= count) return {};
        const uint8_t v = p[count];
        if (v == 0) return whole(at + count + 1);
        if (count > 0 && v <= p[count - 1]) return whole(at + count);
        ++count;
      }
    }
    case Shape::kBarcode: {
      if (have < 1) return {};
      const uint8_t m = p[0];
      if (m <= 6) {
        // Form A: up to NUL (which belongs to it) or the first byte the symbology lacks.
        size_t len = 0;
        while (len < have - 1 && len <= kMaxBarcodeTextBytes && form_a_byte(m, p[1 + len])) ++len;
        if (len > kMaxBarcodeTextBytes) return too_large(kToItsEnd, at + 1);
        if (len == have - 1) return {};
        return whole(at + 1 + len + (p[1 + len] == 0 ? 1 : 0));
      }
      if (m >= 65 && m <= 73) {
        if (have < 2) return {};
        return whole(at + 2 + p[1]);
      }
      return whole(at + 1);
    }
    case Shape::kOldSymbol:
      if (have < 5) return {};
      return whole(at + 5 + le16(p + 3));
    case Shape::kQuery: {
      if (have < 4) return {};
      const size_t len = le16(p + 2);
      if (len > kMaxQueryParams) return too_large(at + 4 + len, at + 4);
      return whole(at + 4 + len);
    }
    case Shape::kDriverId: {
      // The frame: 1F 5A, A, 1F 7C, B. Bytes that break off the frame early end it there.
      static const uint8_t frame[] = {0x1F, 0x5A, 0, 0x1F, 0x7C};
      size_t framed = 1;
      while (framed < 5 && framed < n && (framed == 2 || in[framed] == frame[framed])) ++framed;
      if (framed < 5 && framed < n) return whole(framed);
      if (n < 6) return {};
      const std::vector<uint8_t> expected = expected_driver_id_block(in[2], in[5]);
      if (!expected.empty()) {
        const size_t seen = std::min(n, expected.size());
        if (std::equal(in, in + seen, expected.begin()))
          return seen < expected.size() ? Extent{} : whole(expected.size());
      }
      const size_t length = malformed_driver_id_length(in, n);
      return length == 0 ? Extent{} : whole(length);
    }
    case Shape::kCounter: {
      if (have < 1) return {};
      switch (p[0]) {
        case '0':
        case '2':
          return have < 3 ? Extent{} : whole(at + 3);
        case '1':
          return have < 7 ? Extent{} : whole(at + 7);
        case ';': {
          // Five decimal numbers, each ended by ';' (at most five digits each).
          size_t pos = 1, fields = 0, digits = 0;
          while (fields < 5) {
            if (have <= pos) return {};
            const uint8_t c = p[pos];
            if (c == ';') {
              ++fields;
              digits = 0;
            } else if (c < '0' || c > '9' || ++digits > 5) {
              return whole(at + pos);
            }
            ++pos;
          }
          return whole(at + pos);
        }
        default:
          return whole(at + 1);
      }
    }
    case Shape::kNvMemory: {
      if (have < 1) return {};
      if (p[0] == '2') return have < 8 ? Extent{} : whole(at + 8);
      if (p[0] != '1') return whole(at + 1);
      if (have < 8) return {};
      return whole(at + 8 + le16(p + 6));
    }
    case Shape::kCut: {
      if (have < 1) return {};
      const uint8_t m = p[0];
      const bool with_feed = m == 65 || m == 66 || m == 97 || m == 98 || m == 103 || m == 104;
      if (with_feed && have < 2) return {};
      return whole(at + (with_feed ? 2 : 1));
    }
    case Shape::kStatusQuery:
      if (have < 1) return {};
      if (p[0] == 7 || p[0] == 8) return have < 2 ? Extent{} : whole(at + 2);
      return whole(at + 1);
    case Shape::kRealTime: {
      if (have < 1) return {};
      size_t params;
      switch (p[0]) {
        case 1:
        case 2:
          params = 2;
          break;
        case 3:
          params = 5;
          break;
        case 7:
          params = 1;
          break;
        case 8:
          params = 7;
          break;
        default:
          params = 0;
          break;
      }
      return have < 1 + params ? Extent{} : whole(at + 1 + params);
    }
  }
  return whole(at);
}

const char* handling_word(Handling h) {
  switch (h) {
    case Handling::kDrawn:
      return "drawn";
    case Handling::kAnswered:
      return "answered";
    case Handling::kLogged:
      return "logged";
    case Handling::kFramed:
      return "framed only";
  }
  return "";
}

std::string command_list_markdown() {
  struct Group {
    const char* title;
    uint8_t first;
  };
  static const Group groups[] = {{"Single bytes", 0}, {"ESC", kEsc}, {"FS", kFs},
                                 {"GS", kGs},         {"DLE", kDle}, {"This printer's own", 0x08}};
  auto group_of = [](const CommandEntry& entry) {
    const uint8_t first = static_cast<uint8_t>(entry.intro[0]);
    if (first == kEsc || first == kFs || first == kGs || first == kDle) return first;
    if (first == 0x08 || first == 0x1F) return uint8_t{0x08};
    return uint8_t{0};
  };
  std::string out;
  for (const Group& g : groups) {
    out += "\n" + std::string(g.title) + ":\n\n| command | | |\n|---|---|---|\n";
    for (const CommandEntry& entry : Interpreter::commands()) {
      if (group_of(entry) != g.first) continue;
      std::string name = entry.name;
      // Inside a code span a backslash stands for itself; a pipe would end the cell.
      std::string cell = "`" + name + "`";
      if (name.find('|') != std::string::npos) cell = "<code>" + name + "</code>";
      std::string what = entry.what;
      for (size_t i = 0; (i = what.find('|', i)) != std::string::npos; i += 2) what.insert(i, "\\");
      out += "| " + cell + " | " + handling_word(entry.handling) + " | " + what + " |\n";
    }
  }
  return out;
}

}  // namespace zev::sim
