// SPDX-License-Identifier: MIT
// The ESC/POS interpreter: for each command, what it draws through the paper sink, what it
// logs and which device requests it raises; the same events whatever the pieces the bytes
// arrive in.
#include "sim/escpos_interpreter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/charset.h"

namespace zev::sim {
namespace {

using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const char* align_name(Align a) {
  return a == Align::kCenter ? "centre" : a == Align::kRight ? "right" : "left";
}

// Every sink call as one line of text.
class RecordingSink : public PaperSink {
 public:
  std::vector<std::string> events;

  void text(std::u32string_view chars, const TextStyle& s) override {
    std::string e = "text \"" + to_utf8(chars) + "\"";
    if (s.font == Font::kB) e += " B";
    if (s.font == Font::kC) e += " C";
    if (s.emphasized) e += " E";
    if (s.underline) e += " U" + std::to_string(s.underline);
    if (s.reverse) e += " R";
    if (s.width_mul != 1 || s.height_mul != 1)
      e += " " + std::to_string(s.width_mul) + "x" + std::to_string(s.height_mul);
    if (s.italic) e += " I";
    if (s.upside_down) e += " UD";
    if (s.rotated) e += " ROT";
    if (s.spacing) e += " S" + std::to_string(s.spacing);
    events.push_back(e);
  }
  void set_layout(const Layout& l) override {
    events.push_back("layout m" + std::to_string(l.left_margin) + " w" +
                     std::to_string(l.print_width) + " s" + std::to_string(l.line_spacing));
  }
  void tab(const std::vector<int>& stops, const TextStyle&) override {
    std::string e = "tab";
    for (size_t i = 0; i < stops.size() && i < 3; ++i)
      e += (i ? "," : " ") + std::to_string(stops[i]);
    events.push_back(e);
  }
  void bit_image(const Bitmap& b) override {
    int ink = 0;
    for (uint8_t d : b.dots) ink += d;
    events.push_back("bit image " + std::to_string(b.width) + "x" + std::to_string(b.height) +
                     " ink " + std::to_string(ink));
  }
  void cut(bool partial) override { events.push_back(partial ? "cut partial" : "cut full"); }
  void mark(Mark m) override {
    events.push_back(m == Mark::kDrawerPulse ? "mark pulse" : "mark buzzer");
  }
  void line_feed(Align a) override { events.push_back(std::string("lf ") + align_name(a)); }
  void feed_dots(int dots, Align a) override {
    events.push_back("feed " + std::to_string(dots) + " " + align_name(a));
  }
  void form_feed(Align a) override { events.push_back(std::string("ff ") + align_name(a)); }
  void raster(const std::vector<uint8_t>& dots, int bytes_per_row, int rows, Align a, int sx,
              int sy) override {
    events.push_back("raster " + std::to_string(bytes_per_row) + "x" + std::to_string(rows) + " " +
                     hex_bytes(dots.data(), dots.size()) + " " + align_name(a) + " " +
                     std::to_string(sx) + "," + std::to_string(sy));
  }
  void barcode(const LinearBarcode& c, Align a) override {
    events.push_back("barcode " + std::to_string(static_cast<int>(c.symbology)) + " " +
                     zev::sim::quoted(c.data) + " h" + std::to_string(c.height) + " w" +
                     std::to_string(c.module_width) + " hri" +
                     std::to_string(static_cast<int>(c.hri)) + (c.hri_font_b ? "B" : "A") + " " +
                     align_name(a));
  }
  void symbol(const Symbol2D& s, Align a) override {
    std::string e = "symbol " + std::to_string(static_cast<int>(s.kind)) + " " +
                    zev::sim::quoted(s.data) + " m" + std::to_string(s.module_size);
    if (s.kind == SymbolKind::kPdf417)
      e += " c" + std::to_string(s.pdf_columns) + " r" + std::to_string(s.pdf_rows) + " rh" +
           std::to_string(s.pdf_row_height);
    if (s.kind == SymbolKind::kMaxiCode) e += " mode" + std::to_string(s.maxicode_mode);
    if (s.kind == SymbolKind::kQrModel2 || s.kind == SymbolKind::kPdf417 ||
        s.kind == SymbolKind::kMicroQr)
      e += " level" + std::to_string(s.error_level);
    if (s.pdf_ratio) e += " ratio" + std::to_string(s.pdf_ratio);
    if (s.pdf_truncated) e += " truncated";
    events.push_back(e + " " + align_name(a));
  }
  void reset() override { events.push_back("reset"); }
  void feed_back(int dots, Align a) override {
    events.push_back("feed back " + std::to_string(dots) + " " + align_name(a));
  }
  void discard_line() override { events.push_back("discard line"); }
  void move(Axis axis, int dots, bool relative) override {
    events.push_back(std::string(axis == Axis::kHorizontal ? "move x " : "move y ") +
                     (relative ? "by " : "to ") + std::to_string(dots));
  }
  void define_character(char32_t code, const Bitmap& b) override {
    int ink = 0;
    for (uint8_t d : b.dots) ink += d;
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
    events.push_back(std::string("define ") + name + " " + std::to_string(b.width) + "x" +
                     std::to_string(b.height) + " ink " + std::to_string(ink));
  }
  void begin_page(const PageArea& a, PageDirection d) override {
    events.push_back("page " + std::to_string(a.x) + "," + std::to_string(a.y) + " " +
                     std::to_string(a.width) + "x" + std::to_string(a.height) + " direction " +
                     std::to_string(static_cast<int>(d)));
  }
  void print_page(bool keep) override {
    events.push_back(keep ? "print page, keep" : "print page");
  }
  void clear_page() override { events.push_back("clear page"); }
  void drop_page() override { events.push_back("drop page"); }
};

class RecordingHost : public InterpreterHost {
 public:
  std::vector<std::string> lines;
  std::vector<std::pair<DeviceRequest, int>> requests;
  void log(std::string line) override { lines.push_back(std::move(line)); }
  void request(DeviceRequest what, int arg) override { requests.emplace_back(what, arg); }
};

struct Rig {
  RecordingSink sink;
  RecordingHost host;
  Interpreter interpreter{host, &sink};
};

// Feeds the bytes in pieces of `piece` bytes (0: all at once) and ends the stream.
void feed(Interpreter& in, const Bytes& bytes, size_t piece = 0) {
  if (piece == 0) piece = bytes.size();
  for (size_t at = 0; at < bytes.size(); at += piece)
    in.feed(bytes.data() + at, std::min(piece, bytes.size() - at));
  in.finish();
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes str(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Case {
  const char* name;
  Bytes input;
  std::vector<std::string> events;  // sink calls, in order
  std::vector<std::string> log;     // log lines, in order
};
// Shown in a test's name and failures: the row's name, not its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Bytes kBarcode128 = {0x00, 0x00, 0x1B, 0x61, 0x01, 0x1D, 0x48, 0x02, 0x1D,
                           0x66, 0x01, 0x1D, 0x68, 0x50, 0x1D, 0x77, 0x02, 0x1D,
                           0x6B, 0x49, 0x05, '{',  'A',  'A',  'B',  'C'};

const Bytes kQr = {0x1D, 0x28, 0x6B, 0x04, 0x00, 0x31, 0x41, 0x32, 0x00,  // model 2
                   0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x43, 0x05,        // module 5
                   0x1D, 0x28, 0x6B, 0x06, 0x00, 0x31, 0x50, 0x30, 'a',  'b',
                   'c',  0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30};

const Bytes kPdf = {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x30, 0x41, 0x00, 0x1D, 0x28, 0x6B, 0x03, 0x00,
                    0x30, 0x42, 0x00, 0x1D, 0x28, 0x6B, 0x03, 0x00, 0x30, 0x43, 0x03, 0x1D, 0x28,
                    0x6B, 0x03, 0x00, 0x30, 0x44, 0x03, 0x1D, 0x28, 0x6B, 0x04, 0x00, 0x30, 0x50,
                    0x30, 'p',  0x1D, 0x28, 0x6B, 0x03, 0x00, 0x30, 0x51, 0x30};

const Bytes kMaxi = {0x1D, 0x28, 0x6B, 0x04, 0x00, 0x32, 0x41, 0x34, 0x00, 0x1D, 0x28, 0x6B, 0x04,
                     0x00, 0x32, 0x50, 0x30, 'm',  0x1D, 0x28, 0x6B, 0x03, 0x00, 0x32, 0x51, 0x30};

const Bytes kDataBar = {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x33, 0x43, 0x06, 0x1D,
                        0x28, 0x6B, 0x05, 0x00, 0x33, 0x50, 0x30, '1',  '2',
                        0x1D, 0x28, 0x6B, 0x03, 0x00, 0x33, 0x51, 0x30};

// A driver identification block for A = 41, B = 42: k = 131 mod 5 = 1, L = 12 + 3 = 15.
const Bytes kDriverBlock =
    cat({{0x1F, 0x5A, 0x41, 0x1F, 0x7C, 0x42}, str("ZEV"), {0xB4, 0x02, 0xD5}, str("-MOBILE-P")});

const std::vector<Case> kCases = {
    {"initialize", {0x1B, 0x40}, {"reset", "layout m0 w0 s-1"}, {"ESC @ initialize"}},
    {"base mode all bits",
     cat({{0x1B, 0x21, 0x89}, str("Hi"), {0x0A}}),
     {"text \"Hi\" B E U1", "lf left"},
     {"ESC ! 0x89 font B, emphasized, underline", "text \"Hi\" (2 bytes)", "LF"}},
    {"base mode cleared",
     cat({{0x1B, 0x21, 0x00}, str("a")}),
     {"text \"a\""},
     {"ESC ! 0x00 font A", "text \"a\" (1 bytes)"}},
    {"reverse",
     cat({{0x1D, 0x42, 0x01}, str("r"), {0x1D, 0x42, 0x00}, str("n")}),
     {"text \"r\" R", "text \"n\""},
     {"GS B 1 reverse on", "text \"r\" (1 bytes)", "GS B 0 reverse off", "text \"n\" (1 bytes)"}},
    {"size",
     cat({{0x1D, 0x21, 0x11},
          str("d"),
          {0x1D, 0x21, 0x70},
          str("w"),
          {0x1D, 0x21, 0xFF},
          str("m")}),
     {"text \"d\" 2x2", "text \"w\" 8x1", "text \"m\" 8x8"},
     {"GS ! 0x11 width 2, height 2", "text \"d\" (1 bytes)", "GS ! 0x70 width 8, height 1",
      "text \"w\" (1 bytes)", "GS ! 0xFF width 8, height 8", "text \"m\" (1 bytes)"}},
    {"alignment",
     {0x1B, 0x61, 0x01, 0x0A, 0x1B, 0x61, 0x32, 0x0A, 0x1B, 0x61, 0x03, 0x0A},
     {"lf centre", "lf right", "lf right"},
     {"ESC a 1 centre", "LF", "ESC a 50 right", "LF", "ESC a 3 (not an alignment, ignored)", "LF"}},
    {"three zero bytes instead of alignment",
     {0x00, 0x00, 0x00, 0x0A},
     {"lf left"},
     {"NUL x 3", "LF"}},
    {"code table 1252",
     {0x1B, 0x74, 0x10, 0x80},
     {"text \"€\""},
     {"ESC t 16 WPC1252", "text \"€\" (1 bytes)"}},
    {"code table 866",
     {0x1B, 0x74, 0x11, 0x80, 0xAF},
     {"text \"Ап\""},
     {"ESC t 17 PC866", "text \"Ап\" (2 bytes)"}},
    {"code table 850 and 437",
     {0x1B, 0x74, 0x02, 0x9B, 0x1B, 0x74, 0x00, 0x9B},
     {"text \"ø\"", "text \"¢\""},
     {"ESC t 2 PC850", "text \"ø\" (1 bytes)", "ESC t 0 PC437", "text \"¢\" (1 bytes)"}},
    {"international set",
     {0x1B, 0x52, 0x02, '[', '~'},
     {"text \"Äß\""},
     {"ESC R 2 Germany", "text \"Äß\" (2 bytes)"}},
    {"feeds",
     {0x0A, 0x0A, 0x1B, 0x64, 0x03, 0x0C},
     {"lf left", "lf left", "feed 90 left", "ff left"},
     {"LF x 2", "ESC d 3 feed 3 lines", "FF"}},
    {"raster",
     {0x1B, 0x61, 0x02, 0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, 0x03, 0x00, 0x80, 0x01, 0xFF, 0x00,
      0x0F, 0xF0},
     {"raster 2x3 80 01 FF 00 0F F0 right 1,1"},
     {"ESC a 2 right", "GS v 0 2 x 3 (16 x 3 dots)"}},
    {"raster too wide is skipped whole",
     cat({{0x1D, 0x76, 0x30, 0x00, 0xD0, 0x07, 0x01, 0x00}, Bytes(2000, 0xFF), str("ok")}),
     {"text \"ok\""},
     {"GS v 0 2000 x 1: 2000 bytes, too large, skipped", "text \"ok\" (2 bytes)"}},
    {"linear barcode as the library sends it",
     kBarcode128,
     {"barcode 8 \"{AABC\" h80 w2 hri2B centre"},
     {"NUL x 2", "ESC a 1 centre", "GS H 2 HRI below", "GS f 1 HRI font B", "GS h 80 bar height",
      "GS w 2 module width", "GS k CODE128 n=5 \"{AABC\""}},
    {"barcode symbologies of the second form",
     cat({{0x1D, 0x6B, 0x41, 0x0B},
          str("01234567890"),
          {0x1D, 0x6B, 0x44, 0x07},
          str("1234567"),
          {0x1D, 0x6B, 0x46, 0x02},
          str("12"),
          {0x1D, 0x6B, 0x47, 0x02},
          str("A1")}),
     {"barcode 0 \"01234567890\" h162 w3 hri0A left", "barcode 3 \"1234567\" h162 w3 hri0A left",
      "barcode 5 \"12\" h162 w3 hri0A left", "barcode 6 \"A1\" h162 w3 hri0A left"},
     {"GS k UPC-A n=11 \"01234567890\"", "GS k EAN8 n=7 \"1234567\"", "GS k ITF n=2 \"12\"",
      "GS k CODABAR n=2 \"A1\""}},
    {"overlong barcode of the first form is skipped to its NUL",
     cat({{0x1D, 0x6B, 0x04}, Bytes(1500, 'A'), {0x00}, str("ok")}),
     {"text \"ok\""},
     {"GS k 4 data longer than 1024 bytes: skipped to its end", "text \"ok\" (2 bytes)"}},
    {"barcode of the first form",
     cat({{0x1D, 0x6B, 0x04}, str("AB"), {0x00}}),
     {"barcode 4 \"AB\" h162 w3 hri0A left"},
     {"GS k CODE39 \"AB\""}},
    {"QR code",
     kQr,
     {"symbol 2 \"abc\" m5 level0 left"},
     {"GS ( k QR model 2", "GS ( k QR module size 5", "GS ( k QR store 3 bytes \"abc\"",
      "GS ( k QR print (model 2, module 5, level L, 3 bytes)"}},
    {"PDF417",
     kPdf,
     {"symbol 0 \"p\" m3 c0 r0 rh3 level-1 left"},
     {"GS ( k PDF417 columns 0", "GS ( k PDF417 rows 0", "GS ( k PDF417 module width 3",
      "GS ( k PDF417 row height 3", "GS ( k PDF417 store 1 bytes \"p\"",
      "GS ( k PDF417 print (module 3, 1 bytes)"}},
    {"MaxiCode mode 4",
     kMaxi,
     {"symbol 3 \"m\" m3 mode4 left"},
     {"GS ( k MaxiCode mode 4", "GS ( k MaxiCode store 1 bytes \"m\"",
      "GS ( k MaxiCode print (mode 4, 1 bytes)"}},
    {"GS1 DataBar",
     kDataBar,
     {"symbol 4 \"12\" m6 left"},
     {"GS ( k DataBar module width 6", "GS ( k DataBar store 2 bytes \"12\"",
      "GS ( k DataBar print (module 6, 2 bytes)"}},
    {"print with nothing stored",
     {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30},
     {},
     {"GS ( k QR print (nothing stored, ignored)"}},
    {"driver id block is not printed",
     cat({kDriverBlock, str("Hi")}),
     {"text \"Hi\""},
     {"driver id block (21 bytes)", "text \"Hi\" (2 bytes)"}},
    {"driver id block with A equal to B is skipped",
     cat({{0x1F, 0x5A, 0x41, 0x1F, 0x7C, 0x41}, str("ZE"), {0xD2, 0x04, 0xF6}, str("V-M"), {0x0A}}),
     {"lf left"},
     {"malformed driver id block 1F 5A 41 1F 7C 41 5A 45 D2 04 F6 56 2D 4D (14 bytes, skipped)",
      "LF"}},
    {"broken frame is skipped, not printed",
     cat({{0x1F, 0x5A, 0x41, 0x20}, str("x")}),
     {"text \" x\""},
     {"unknown bytes 1F 5A 41 (3 bytes)", "text \" x\" (2 bytes)"}},
    // A byte that begins no command is skipped alone, and the next one is read afresh: GS
    // before ESC begins nothing, so the ESC ! after it holds.
    {"bytes that begin no command are skipped one at a time",
     {0x1B, 0x01, 0x1E, 0x1D, 0x1B, 0x21, 0x08, 'k'},
     {"text \"k\" E"},
     {"unknown bytes 1B 01 1E 1D (4 bytes)", "ESC ! 0x08 font A, emphasized",
      "text \"k\" (1 bytes)"}},
    {"a printable byte after an introducer that names nothing is text",
     {0x1B, 0xFF, 'k'},
     {"text \"\u00A0k\""},
     {"unknown bytes 1B (1 byte)", "text \"\u00A0k\" (2 bytes)"}},
    {"unfinished command at the end",
     {'a', 0x1D, 0x76, 0x30, 0x00, 0x02, 0x00},
     {"text \"a\""},
     {"text \"a\" (1 bytes)", "unfinished command 1D 76 30 00 02 00 (6 bytes)"}},
    // ---- text modes, layout and tabs
    {"tab positions in characters of the font in force",
     cat({{0x1B, 0x44, 0x02, 0x05, 0x00}, str("a"), {0x09}, {0x1B, 0x4D, 0x01, 0x09}}),
     {"text \"a\"", "tab 24,60", "tab 18,45"},
     {"ESC D 2 tab positions 2,5", "text \"a\" (1 bytes)", "HT", "ESC M 1 font B", "HT"}},
    {"default tabs every eight characters, cleared by ESC D NUL",
     {0x09, 0x1B, 0x20, 0x02, 0x09, 0x1B, 0x44, 0x00, 0x09},
     {"tab 96,192,288", "tab 112,224,336", "tab"},
     {"HT", "ESC SP 2 character spacing", "HT", "ESC D 0 tab positions", "HT"}},
    // The value that is not larger than the one before is not the command's: here it is an
    // unknown byte, and the LF and NUL after it are read as themselves.
    {"tab positions that stop ascending end the list",
     {0x1B, 0x44, 0x04, 0x08, 0x06, 0x0A, 0x00, 0x09},
     {"lf left", "tab 48,96"},
     {"ESC D 2 tab positions 4,8", "unknown bytes 06 (1 byte)", "LF", "NUL", "HT"}},
    {"margins, print area and line spacing",
     {0x1B, 0x33, 0x18, 0x1D, 0x4C, 0x0A, 0x00, 0x1D, 0x57, 0x00, 0x01, 0x1B, 0x32, 0x1B, 0x40},
     {"layout m0 w0 s24", "layout m10 w0 s24", "layout m10 w256 s24", "layout m10 w256 s-1",
      "reset", "layout m0 w0 s-1"},
     {"ESC 3 24 line spacing", "GS L 10 left margin", "GS W 256 print area width",
      "ESC 2 default line spacing", "ESC @ initialize"}},
    {"ESC d feeds by the line spacing in force",
     {0x1B, 0x33, 0x14, 0x1B, 0x64, 0x02},
     {"layout m0 w0 s20", "feed 40 left"},
     {"ESC 3 20 line spacing", "ESC d 2 feed 2 lines"}},
    {"spacing, rotation, upside down and italic",
     cat({{0x1B, 0x20, 0x03, 0x1B, 0x56, 0x31, 0x1B, 0x7B, 0x01, 0x1B, 0x34, 0x01},
          str("x"),
          {0x1B, 0x56, 0x00, 0x1B, 0x7B, 0x00, 0x1B, 0x34, 0x00, 0x1B, 0x56, 0x07},
          str("y")}),
     {"text \"x\" I UD ROT S3", "text \"y\" S3"},
     {"ESC SP 3 character spacing", "ESC V 49 rotation 90 degrees on", "ESC { 1 upside down on",
      "ESC 4 1 italic on", "text \"x\" (1 bytes)", "ESC V 0 rotation 90 degrees off",
      "ESC { 0 upside down off", "ESC 4 0 italic off", "ESC V 7 (not a rotation, ignored)",
      "text \"y\" (1 bytes)"}},
    {"underline and emphasis with every value",
     cat({{0x1B, 0x2D, 0x32},
          str("a"),
          {0x1B, 0x2D, 0x33},
          str("b"),
          {0x1B, 0x45, 0xFE},
          str("c"),
          {0x1B, 0x47, 0x03},
          str("d"),
          {0x1B, 0x2D, 0x30},
          str("e")}),
     {"text \"a\" U2", "text \"b\" U2", "text \"c\" U2", "text \"d\" E U2", "text \"e\" E"},
     {"ESC - 50 underline 2 dot", "text \"a\" (1 bytes)",
      "ESC - 51 (not an underline mode, ignored)", "text \"b\" (1 bytes)",
      "ESC E 254 emphasized off", "text \"c\" (1 bytes)", "ESC G 3 double strike on",
      "text \"d\" (1 bytes)", "ESC - 48 underline off", "text \"e\" (1 bytes)"}},
    {"code table 12 and the euro of PC857",
     {0x1B, 0x74, 0x0C, 0xBE, 0x1B, 0x74, 0x0D, 0xD5, 0x1B, 0x74, 0x63, 0x9B},
     {"text \"ż\"", "text \"€\"", "text \"¢\""},
     {"ESC t 12 PC853", "text \"ż\" (1 bytes)", "ESC t 13 PC857", "text \"€\" (1 bytes)",
      "ESC t 99 (unknown code table, PC437 used)", "text \"¢\" (1 bytes)"}},
    // ---- images
    {"bit image, 24-dot double density",
     {0x1B, 0x2A, 0x21, 0x02, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x01},
     {"bit image 2x24 ink 9"},
     {"ESC * 33 bit image, 2 columns (2 x 24 dots)"}},
    {"bit image, 8-dot single density: each dot 2 wide and 3 tall",
     {0x1B, 0x2A, 0x00, 0x02, 0x00, 0x80, 0x01},
     {"bit image 4x24 ink 12"},
     {"ESC * 0 bit image, 2 columns (4 x 24 dots)"}},
    {"bit image of an unknown mode is skipped",
     cat({{0x1B, 0x2A, 0x05, 0x02, 0x00}, str("k")}),
     {"text \"k\""},
     {"ESC * 5 2 (not a bit image mode, skipped)", "text \"k\" (1 bytes)"}},
    {"graphics in the print buffer, raster form, printed by fn 50",
     {0x1D, 0x28, 0x4C, 0x0E, 0x00, 0x30, 0x70, 0x30, 0x01, 0x02, 0x31, 0x0A, 0x00,
      0x02, 0x00, 0xFF, 0xC0, 0x80, 0x40, 0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x32},
     {"raster 2x2 FF C0 80 40 left 1,2"},
     {"graphics fn 112 stored in the print buffer (10 x 2 dots)",
      "graphics fn 50 print the buffer (10 x 2 dots)"}},
    {"graphics of GS 8 L, column form",
     {0x1D, 0x38, 0x4C, 0x0C, 0x00, 0x00, 0x00, 0x30, 0x71, 0x30, 0x01, 0x01, 0x31,
      0x02, 0x00, 0x08, 0x00, 0x81, 0x01, 0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x02},
     {"raster 1x8 80 00 00 00 00 00 00 C0 left 1,1"},
     {"graphics fn 113 stored in the print buffer (2 x 8 dots)",
      "graphics fn 2 print the buffer (2 x 8 dots)"}},
    {"NV graphics stored under a key and printed by it",
     {0x1D, 0x28, 0x4C, 0x0C, 0x00, 0x30, 0x43, 0x30, 'A',  '1',  0x01, 0x08, 0x00,
      0x01, 0x00, 0x31, 0xAA, 0x1D, 0x28, 0x4C, 0x06, 0x00, 0x30, 0x45, 'A',  '1',
      0x02, 0x01, 0x1D, 0x28, 0x4C, 0x06, 0x00, 0x30, 0x45, 'B',  '1',  0x01, 0x01},
     {"raster 1x1 AA left 2,1"},
     {"graphics fn 67 key 41 31 stored (8 x 1 dots)",
      "graphics fn 69 key 41 31 printed (8 x 1 dots)",
      "graphics fn 69 key 42 31 (nothing stored, ignored)"}},
    {"NV bit images of FS q printed by FS p",
     {0x1C, 0x71, 0x01, 0x01, 0x00, 0x01, 0x00, 0x80, 0,    0,    0,   0,
      0,    0,    0x01, 0x1C, 0x70, 0x01, 0x03, 0x1C, 0x70, 0x02, 0x00},
     {"raster 1x8 80 00 00 00 00 00 00 01 left 2,2"},
     {"FS q 1 NV bit images stored (8 x 8 dots)", "FS p 1 3 NV bit image (8 x 8 dots, scaled 2x2)",
      "FS p 2 0 NV bit image (none stored under that number, ignored)"}},
    {"graphics too large are skipped as they come, not kept",
     {0x1D, 0x38, 0x4C, 0x00, 0x00, 0x20, 0x00, 0x30, 0x70, 0x30},
     {},
     {"GS 8 L with 2097152 bytes: too large, skipped",
      "unfinished command: 2097149 bytes missing"}},
    // ---- cut, pulse, buzzer, symbol settings
    {"cuts, with and without a feed first",
     {0x1D, 0x56, 0x00, 0x1D, 0x56, 0x42, 0x0A, 0x1D, 0x56, 0x31, 0x1B, 0x69, 0x1D, 0x56, 0x07},
     {"cut full", "feed 10 left", "cut partial", "cut partial", "cut full"},
     {"GS V 0 full cut", "GS V 66 10 partial cut after 10 dots", "GS V 49 partial cut",
      "ESC i full cut", "GS V 7 (not a cut, ignored)"}},
    {"drawer pulses and the buzzer are marked",
     {0x1B, 0x70, 0x00, 0x19, 0xFA, 0x07, 0x1B, 0x42, 0x02, 0x03, 0x1B, 0x28,
      0x41, 0x03, 0x00, 0x30, 0x31, 0x32, 0x10, 0x14, 0x01, 0x01, 0x02},
     {"mark pulse", "mark buzzer", "mark buzzer", "mark buzzer", "mark pulse"},
     {"ESC p 0 drawer pulse on pin 2, 50 ms on, 500 ms off", "BEL beep",
      "ESC B buzzer 2 times, 150 ms", "ESC ( A buzzer (3 parameter bytes)",
      "DLE DC4 1 real-time drawer pulse on pin 5, 200 ms"}},
    {"QR error correction and PDF417 level and truncation",
     {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x45, 0x33, 0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31,
      0x45, 0x39, 0x1D, 0x28, 0x6B, 0x04, 0x00, 0x31, 0x50, 0x30, 'q',  0x1D, 0x28, 0x6B,
      0x03, 0x00, 0x31, 0x51, 0x30, 0x1D, 0x28, 0x6B, 0x04, 0x00, 0x30, 0x45, 0x30, 0x35,
      0x1D, 0x28, 0x6B, 0x03, 0x00, 0x30, 0x46, 0x01, 0x1D, 0x28, 0x6B, 0x04, 0x00, 0x30,
      0x50, 0x30, 'p',  0x1D, 0x28, 0x6B, 0x03, 0x00, 0x30, 0x51, 0x30},
     {"symbol 2 \"q\" m3 level3 left", "symbol 0 \"p\" m3 c0 r0 rh3 level5 truncated left"},
     {"GS ( k QR error correction H", "GS ( k QR error correction 57 (not a level, ignored)",
      "GS ( k QR store 1 bytes \"q\"", "GS ( k QR print (model 2, module 3, level H, 1 bytes)",
      "GS ( k PDF417 error correction level 5", "GS ( k PDF417 truncated",
      "GS ( k PDF417 store 1 bytes \"p\"",
      "GS ( k PDF417 print (module 3, level 5, truncated, 1 bytes)"}},
    // ---- what receipts of other encoders showed drawn wrong
    {"alignment is taken when the line's first character is placed",
     cat({{0x1B, 0x61, 0x02}, str("text"), {0x1B, 0x61, 0x00, 0x0A}, str("next"), {0x0A}}),
     {"text \"text\"", "lf right", "text \"next\"", "lf left"},
     {"ESC a 2 right", "text \"text\" (4 bytes)", "ESC a 0 left", "LF", "text \"next\" (4 bytes)",
      "LF"}},
    {"a raster after text of another alignment: the text line keeps its own",
     cat({{0x1B, 0x61, 0x02},
          str("r"),
          {0x1B, 0x61, 0x01, 0x1D, 0x76, 0x30, 0x00, 0x01, 0x00, 0x01, 0x00, 0x80}}),
     {"text \"r\"", "ff right", "raster 1x1 80 centre 1,1"},
     {"ESC a 2 right", "text \"r\" (1 bytes)", "ESC a 1 centre", "GS v 0 1 x 1 (8 x 1 dots)"}},
    {"ESC e and ESC K print the line and feed back",
     cat({str("ab"), {0x1B, 0x65, 0x02}, str("c"), {0x1B, 0x4B, 0x05}}),
     {"text \"ab\"", "feed back 60 left", "text \"c\"", "feed back 5 left"},
     {"text \"ab\" (2 bytes)", "ESC e 2 feed back 2 lines", "text \"c\" (1 bytes)",
      "ESC K 5 feed back 5 dots"}},
    {"ESC M 2 and 50 select font C, ESC M 48 font A",
     cat({{0x1B, 0x4D, 0x02},
          str("c"),
          {0x1B, 0x4D, 0x32},
          str("C"),
          {0x1B, 0x4D, 0x30},
          str("a")}),
     {"text \"c\" C", "text \"C\" C", "text \"a\""},
     {"ESC M 2 font C", "text \"c\" (1 bytes)", "ESC M 50 font C", "text \"C\" (1 bytes)",
      "ESC M 48 font A", "text \"a\" (1 bytes)"}},
    {"ESC 4 alone or with 0 or 1, and ESC 5",
     cat({{0x1B, 0x34},
          str("i"),
          {0x1B, 0x35},
          str("n"),
          {0x1B, 0x34, 0x01},
          str("j"),
          {0x1B, 0x34, 0x00},
          str("0")}),
     {"text \"i\" I", "text \"n\"", "text \"j\" I", "text \"0\""},
     {"ESC 4 italic on", "text \"i\" (1 bytes)", "ESC 5 italic off", "text \"n\" (1 bytes)",
      "ESC 4 1 italic on", "text \"j\" (1 bytes)", "ESC 4 0 italic off", "text \"0\" (1 bytes)"}},
    {"PDF417 error correction by ratio",
     cat({{0x1D, 0x28, 0x6B, 0x04, 0x00, 0x30, 0x45, 0x31, 0x05},
          {0x1D, 0x28, 0x6B, 0x04, 0x00, 0x30, 0x50, 0x30, 'p'},
          {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x30, 0x51, 0x30}}),
     {"symbol 0 \"p\" m3 c0 r0 rh3 level-1 ratio5 left"},
     {"GS ( k PDF417 error correction 50 % of the data", "GS ( k PDF417 store 1 bytes \"p\"",
      "GS ( k PDF417 print (module 3, error correction 50 %, 1 bytes)"}},
    {"Micro QR is model 51 of QR Code",
     cat({{0x1D, 0x28, 0x6B, 0x04, 0x00, 0x31, 0x41, 0x33, 0x00},
          {0x1D, 0x28, 0x6B, 0x05, 0x00, 0x31, 0x50, 0x30, '1', '2'},
          {0x1D, 0x28, 0x6B, 0x03, 0x00, 0x31, 0x51, 0x30}}),
     {"symbol 5 \"12\" m3 level0 left"},
     {"GS ( k QR Micro QR", "GS ( k QR store 2 bytes \"12\"",
      "GS ( k QR print (Micro QR, module 3, level L, 2 bytes)"}},
    {"form A barcode data without its NUL ends at a byte the symbology lacks",
     cat({{0x1D, 0x6B, 0x02}, str("4901234567894x"), {0x0A}}),
     {"barcode 2 \"4901234567894\" h162 w3 hri0A left", "text \"x\"", "lf left"},
     {"GS k EAN13 \"4901234567894\" (ended by a byte it cannot hold)", "text \"x\" (1 bytes)",
      "LF"}},
    {"user-defined characters are drawn while ESC % 1 holds",
     cat({{0x1B, 0x26, 0x03, 'A', 'A', 0x02, 0xFF, 0xFF, 0xFF, 0x80, 0x00, 0x01},
          {0x1B, 0x25, 0x01},
          str("AB"),
          {0x1B, 0x3F, 'A'},
          str("A"),
          {0x1B, 0x25, 0x00}}),
     {"define U+F041 12x24 ink 26", "text \"\uF041B\"", "text \"A\""},
     {"ESC & 1 user-defined characters font A (12 bytes)", "ESC % 1 user-defined characters on",
      "text \"\uF041B\" (2 bytes)", "ESC ? 65 user-defined character cancelled",
      "text \"A\" (1 bytes)", "ESC % 0 user-defined characters off"}},
    {"Katakana and Thai character code 11 are drawn, the other Thai codes are not",
     {0x1B, 0x74, 0x01, 0xB1, 0x1B, 0x74, 0x15, 0xA1, 0xD4, 0x1B, 0x74, 0x14, 0xA1},
     {"text \"\uFF71\"", "text \"\u0E01\u0E34\"", "text \"\uFFFD\""},
     {"ESC t 1 Katakana", "text \"\uFF71\" (1 bytes)", "ESC t 21 Thai character code 11",
      "text \"\u0E01\u0E34\" (2 bytes)",
      "ESC t 20 Thai character code 42 (no code page at hand: its characters 80 to FF are not "
      "drawn)",
      "text \"\uFFFD\" (1 bytes)"}},
    {"QR Code in the older form, ESC Z after GS Z",
     cat({{0x1D, 0x5A, 0x02, 0x1B, 0x5A, 0x00, 'M', 0x04, 0x03, 0x00}, str("abc")}),
     {"symbol 2 \"abc\" m4 level1 left"},
     {"GS Z 2 ESC Z prints QR Code", "ESC Z QR Code, level M, module 4, 3 bytes \"abc\""}},
    // ---- page mode
    {"page mode: area, direction, positions, print and back to standard mode",
     cat({{0x1B, 0x4C, 0x1B, 0x57, 0x10, 0x00, 0x00, 0x00, 0xC8, 0x00, 0x64, 0x00,
           0x1B, 0x54, 0x02, 0x1D, 0x24, 0x14, 0x00, 0x1B, 0x24, 0x0A, 0x00},
          str("p"),
          {0x1B, 0x0C, 0x18, 0x0C}}),
     {"page 0,0 0x0 direction 0", "page 16,0 200x100 direction 0", "page 16,0 200x100 direction 2",
      "move y to 20", "move x to 10", "text \"p\"", "print page, keep", "clear page", "print page"},
     {"ESC L page mode", "ESC W page mode area 200 x 100 at 16, 0",
      "ESC T 2 page mode direction right to left", "GS $ 20 absolute vertical position",
      "ESC $ 10 absolute position", "text \"p\" (1 bytes)", "ESC FF print the page",
      "CAN page cleared", "FF print the page, standard mode"}},
    {"page mode ends unprinted with ESC S; outside it the page commands do nothing",
     {0x1B, 0x4C, 'q', 0x1B, 0x53, 0x1D, 0x24, 0x05, 0x00, 0x1B, 0x0C, 0x18},
     {"page 0,0 0x0 direction 0", "text \"q\"", "drop page"},
     {"ESC L page mode", "text \"q\" (1 bytes)",
      "ESC S standard mode (the page is dropped unprinted)",
      "GS $ 5 vertical position (standard mode: ignored)", "ESC FF (standard mode: ignored)",
      "CAN (standard mode: ignored)"}},
    {"unfinished two-dimensional record",
     {0x1D, 0x28, 0x6B, 0xFF, 0xFF, 0x31},
     {},
     {"unfinished command 1D 28 6B FF FF 31 (6 bytes)"}},
};

class InterpreterTest : public ::testing::TestWithParam<Case> {};

TEST_P(InterpreterTest, DrawsAndLogsWhatWasSent) {
  const Case& c = GetParam();
  Rig run;
  feed(run.interpreter, c.input);
  EXPECT_THAT(run.sink.events, ElementsAreArray(c.events));
  EXPECT_THAT(run.host.lines, ElementsAreArray(c.log));
}

TEST_P(InterpreterTest, SameEventsWhateverThePieces) {
  const Case& c = GetParam();
  for (size_t piece : {1, 2, 5}) {
    Rig run;
    feed(run.interpreter, c.input, piece);
    EXPECT_THAT(run.sink.events, ElementsAreArray(c.events)) << "pieces of " << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, InterpreterTest, ::testing::ValuesIn(kCases),
                         [](const auto& row) {
                           std::string name;
                           for (const char* p = row.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

TEST(Interpreter, QueriesAndReaderCommandsBecomeRequests) {
  struct Row {
    Bytes input;
    DeviceRequest what;
    int arg;
  };
  const Row rows[] = {
      {{0x1D, 0x49, 0x41}, DeviceRequest::kVersion, 0},
      {{0x1B, 0x4D, 0x49}, DeviceRequest::kReaderSetting, 0},
      {{0x08, 0x5E, 0x45, 0x02, 0x00, 0x04, 0x08}, DeviceRequest::kOption, 0},
      {{0x08, 0x4D, 0x53, 0x02, 0x00, 0x34, 0x33}, DeviceRequest::kTrackSetting, 3},
      {{0x10, 0x04, 0x02}, DeviceRequest::kStatus, 2},
      {{0x10, 0x04, 0x04}, DeviceRequest::kStatus, 4},
      {{0x10, 0x14, 0x07, 0x05}, DeviceRequest::kBattery, 1},
      {{0x1D, 0x49, 0x62, 0x00}, DeviceRequest::kBattery, 2},
      {{0x1B, 0x4D, 0x48}, DeviceRequest::kArm, 'H'},
      {{0x1B, 0x4D, 0x45}, DeviceRequest::kArm, 'E'},
      {{0x1B, 0x4D, 0x42}, DeviceRequest::kArm, 'B'},
      {{0x04}, DeviceRequest::kDisarm, 0x04},
      {{0x1B, 0x4D, 0x63}, DeviceRequest::kDisarm, 'c'},
      {{0x0C}, DeviceRequest::kFormFeed, 0},
      {{0x1D, 0x72, 0x01}, DeviceRequest::kPaperSensor, 0},
      {{0x1D, 0x72, 0x32}, DeviceRequest::kDrawerStatus, 0},
      {{0x1D, 0x49, 0x43}, DeviceRequest::kPrinterId, 67},
      {{0x1D, 0x56, 0x01}, DeviceRequest::kCut, 1},
      {{0x1B, 0x69}, DeviceRequest::kCut, 0},
      {{0x1D, 0x49, 0x21}, DeviceRequest::kPrinterId, 33},
      {{0x1D, 0x28, 0x48, 0x06, 0x00, 0x30, 0x30, '1', '2', '3', '4'},
       DeviceRequest::kProcessId,
       0x31323334},
      {{0x10, 0x14, 0x02, 0x01, 0x08}, DeviceRequest::kPowerOff, 0},
      {{0x10, 0x14, 0x08, 0x01, 0x03, 0x14, 0x01, 0x06, 0x02, 0x08},
       DeviceRequest::kBuffersCleared,
       0},
      {{0x1B, 0x75, 0x00}, DeviceRequest::kDrawerStatus, 0},
      {{0x1B, 0x76}, DeviceRequest::kPaperSensor, 0},
  };
  for (const Row& r : rows) {
    Rig run;
    feed(run.interpreter, r.input, 1);
    ASSERT_EQ(run.host.requests.size(), 1u) << hex_bytes(r.input.data(), r.input.size());
    EXPECT_EQ(run.host.requests[0].first, r.what) << hex_bytes(r.input.data(), r.input.size());
    EXPECT_EQ(run.host.requests[0].second, r.arg) << hex_bytes(r.input.data(), r.input.size());
  }
}

TEST(Interpreter, CommonCommandsAreSkippedWithTheirParameters) {
  // Each is followed by "x": nothing of the command itself may print, and no parameter byte
  // may start another command.
  const Bytes rows[] = {
      {0x1B, 0x44, 0x08, 0x10, 0x00},              // ESC D tab positions, NUL-ended
      {0x1B, 0x44, 0x00},                          // ESC D clearing the tabs
      {0x1B, 0x72, '1'},                           // ESC r print colour
      {0x1B, 0x25, '1'},                           // ESC % user-defined characters on
      {0x1B, 0x3F, 'A'},                           // ESC ? cancel a user-defined character
      {0x1B, 0x54, '1'},                           // ESC T page mode direction
      {0x1B, 0x57, 0, 0, 0, 0, 0x80, 1, 0x0A, 0},  // ESC W page mode area
      {0x1B, 0x4C},                                // ESC L page mode
      {0x1B, 0x53},                                // ESC S standard mode
      {0x1B, 0x26, 0x03, 'A', 'B', 0x01, 'a', 'b', 'c', 0x02, 'd', 'e', 'f', 'g', 'h', 'i'},
      {0x1D, 0x2A, 0x01, 0x01, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 0x0A},  // GS * image
      {0x1D, 0x2F, '0'},  // GS / print the downloaded image
  };
  for (const Bytes& command : rows) {
    const std::string shown = hex_bytes(command.data(), command.size());
    for (size_t piece : {0, 1}) {
      Rig run;
      feed(run.interpreter, cat({command, str("x")}), piece);
      // (ESC L starts a page and ESC & defines characters on the paper: only what follows is
      // of interest here.)
      ASSERT_FALSE(run.sink.events.empty()) << shown;
      EXPECT_EQ(run.sink.events.back(), "text \"x\"") << shown;
      ASSERT_EQ(run.host.lines.size(), 2u) << shown;
      EXPECT_THAT(run.host.lines[0], Not(HasSubstr("unknown"))) << shown;
      EXPECT_EQ(run.host.lines[1], "text \"x\" (1 bytes)") << shown;
    }
  }
}

// Commands found in receipts of other encoders, which the printer does not draw: each is read
// whole, so that none of its parameter bytes disarms the card reader, beeps or prints.
TEST(Interpreter, ParametersOfUndrawnCommandsNeverActAsCommands) {
  struct Row {
    const char* why;
    Bytes command;
    std::vector<std::string> events;  // the sink's, "x" included
    std::vector<DeviceRequest> requests;
  };
  const Row rows[] = {
      {"GS | 04, print density", {0x1D, 0x7C, 0x04}, {"text \"x\""}, {}},
      {"GS | 07", {0x1D, 0x7C, 0x07}, {"text \"x\""}, {}},
      {"DLE DC4 3, the real-time buzzer",
       {0x10, 0x14, 0x03, 0x00, 0x02, 0x03, 0x04, 0x05},
       {"mark buzzer", "text \"x\""},
       {}},
      {"ESC u 30, the drawer status",
       {0x1B, 0x75, 0x30},
       {"text \"x\""},
       {DeviceRequest::kDrawerStatus}},
      {"GS ( E with an 04 inside",
       {0x1D, 0x28, 0x45, 0x03, 0x00, 0x04, 0x1B, 0x4D},
       {"text \"x\""},
       {}},
      {"FS ( A with ESC M H inside",
       {0x1C, 0x28, 0x41, 0x04, 0x00, 0x1B, 0x4D, 0x48, 0x04},
       {"text \"x\""},
       {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.why);
    for (size_t piece : {0, 1}) {
      Rig run;
      feed(run.interpreter, cat({r.command, str("x")}), piece);
      EXPECT_THAT(run.sink.events, ElementsAreArray(r.events));
      std::vector<DeviceRequest> seen;
      for (const auto& q : run.host.requests) seen.push_back(q.first);
      EXPECT_THAT(seen, ElementsAreArray(r.requests));
      EXPECT_THAT(run.host.lines.back(), "text \"x\" (1 bytes)");
    }
  }
}

TEST(Interpreter, QueryBytesInsidePayloadsAreNotQueries) {
  // A stored symbol and a raster holding the bytes of the status query raise no request.
  Rig run;
  feed(run.interpreter, {0x1D, 0x28, 0x6B, 0x06, 0x00, 0x31, 0x50, 0x30, 0x10, 0x04, 0x02,
                         0x1D, 0x76, 0x30, 0x00, 0x03, 0x00, 0x01, 0x00, 0x1D, 0x49, 0x41});
  EXPECT_THAT(run.host.requests, IsEmpty());
}

TEST(Interpreter, PaperOutStopsDrawingButNotTheLog) {
  Rig run;
  run.interpreter.set_paper_out(true);
  // Two lines, a blank feed and a symbol: three things held back, each noted.
  feed(run.interpreter, cat({str("lost"), {0x0A}, str("also"), {0x1B, 0x64, 0x02, 0x0A}, kQr}));
  EXPECT_THAT(run.sink.events, IsEmpty());
  const std::vector<std::string> want = {"text \"lost\" (4 bytes)",
                                         "LF",
                                         "not printed: paper end",
                                         "text \"also\" (4 bytes)",
                                         "ESC d 2 feed 2 lines",
                                         "not printed: paper end",
                                         "LF",
                                         "GS ( k QR model 2",
                                         "GS ( k QR module size 5",
                                         "GS ( k QR store 3 bytes \"abc\"",
                                         "GS ( k QR print (model 2, module 5, level L, 3 bytes)",
                                         "not printed: paper end"};
  EXPECT_THAT(run.host.lines, ElementsAreArray(want));
}

TEST(Interpreter, ALineBegunBeforeThePaperRanOutIsDroppedNotPrintedLater) {
  Rig run;
  run.interpreter.feed(reinterpret_cast<const uint8_t*>("half"), 4);
  run.interpreter.flush();
  run.interpreter.set_paper_out(true);
  feed(run.interpreter, {0x0A});
  run.interpreter.set_paper_out(false);
  feed(run.interpreter, cat({str("new"), {0x0A}}));
  EXPECT_THAT(run.sink.events,
              ElementsAreArray({"text \"half\"", "discard line", "text \"new\"", "lf left"}));
  EXPECT_THAT(run.host.lines, ::testing::Contains("not printed: paper end"));
}

TEST(Interpreter, InitializeRestoresEveryMode) {
  Rig run;
  feed(run.interpreter, cat({{0x1B, 0x21, 0x89, 0x1D, 0x42, 0x01, 0x1D, 0x21, 0x11, 0x1B,
                              0x61, 0x02, 0x1B, 0x74, 0x10, 0x1B, 0x52, 0x02, 0x1B, 0x40},
                             {'[', 0x80, 0x0A}}));
  EXPECT_THAT(run.sink.events,
              ElementsAreArray({"reset", "layout m0 w0 s-1", "text \"[Ç\"", "lf left"}));
}

TEST(Interpreter, LongTextIsHandedOnInBoundedRuns) {
  Rig run;
  feed(run.interpreter, Bytes(10000, 'x'));
  ASSERT_GE(run.sink.events.size(), 3u);
  size_t total = 0;
  for (const std::string& e : run.sink.events) {
    const size_t n = e.size() - std::string("text \"\"").size();
    EXPECT_LE(n, 4096u);
    total += n;
  }
  EXPECT_EQ(total, 10000u);
}

TEST(Interpreter, ExpectedDriverBlockFollowsTheRule) {
  EXPECT_EQ(expected_driver_id_block(0x41, 0x42), kDriverBlock);
  for (int a = 0x21; a <= 0x7E; ++a)
    for (int b = 0x21; b <= 0x7E; ++b) {
      if (a == b) continue;
      const Bytes block =
          expected_driver_id_block(static_cast<uint8_t>(a), static_cast<uint8_t>(b));
      ASSERT_EQ(block.size(), 18u + (a ^ b) % 8) << a << " " << b;
      Rig run;
      feed(run.interpreter, block, 3);
      ASSERT_THAT(run.host.lines, ElementsAreArray({"driver id block (" +
                                                    std::to_string(block.size()) + " bytes)"}));
    }
  EXPECT_TRUE(expected_driver_id_block(0x41, 0x41).empty());
  EXPECT_TRUE(expected_driver_id_block(0x20, 0x41).empty());
  EXPECT_TRUE(expected_driver_id_block(0x41, 0x7F).empty());
}

}  // namespace
}  // namespace zev::sim
