// SPDX-License-Identifier: MIT
// Receipts made by a public ESC/POS encoder (stored bytes, tests/escpos-fixtures/) drawn by the
// virtual printer and read back as a person would: every command understood, every barcode
// decoded by zxing-cpp, images dot for dot, every code table's characters, and the text read
// by tesseract OCR where it is installed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sim/charset.h"
#include "sim/escpos_interpreter.h"
#include "sim/tests/text_lines.h"

#if defined(ZEV_HAVE_PAPER) && defined(ZEV_HAVE_ZXING)
#include <ZXing/ReadBarcode.h>

#include "png_paper.h"

namespace zev::sim {
namespace {

using Bytes = std::vector<uint8_t>;

std::string fixture_path(const std::string& name) { return ZEV_ESCPOS_FIXTURES "/" + name; }

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::u32string decode_utf8(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t v = len == 1 ? c : c & (0x7F >> len);
    for (int k = 1; k < len && i + k < s.size(); ++k) v = v << 6 | (s[i + k] & 0x3F);
    out.push_back(v);
    i += static_cast<size_t>(len);
  }
  return out;
}

// One row of expected.tsv: its kind, the fixture file and the rest of its fields.
struct Expectation {
  std::string kind, file;
  std::vector<std::string> fields;
};

std::vector<Expectation> expectations(const std::string& kind) {
  std::ifstream in(fixture_path("expected.tsv"));
  std::vector<Expectation> out;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string field; std::getline(ss, field, '\t');) f.push_back(field);
    if (f.size() >= 2 && f[0] == kind) out.push_back({f[0], f[1], {f.begin() + 2, f.end()}});
  }
  return out;
}

// The printer's interpreter drawing on a roll, with the log kept.
struct Printer : InterpreterHost {
  std::vector<std::string> lines;
  std::vector<DeviceRequest> requests;
  PngPaper paper{[this](const std::string& s) { lines.push_back("paper: " + s); }};
  Interpreter interpreter{*this, &paper};
  void log(std::string line) override { lines.push_back(std::move(line)); }
  void request(DeviceRequest what, int) override { requests.push_back(what); }
  void print(const std::string& file) {
    const Bytes bytes = read_file(fixture_path(file));
    ASSERT_FALSE(bytes.empty()) << file;
    interpreter.feed(bytes.data(), bytes.size());
    interpreter.finish();
  }
};

const char* kFixtures[] = {"text.bin",          "scripts.bin",       "codes.bin",
                           "images-raster.bin", "images-column.bin", "tables.bin"};

TEST(EncoderFidelity, EveryCommandOfEveryReceiptIsUnderstood) {
  for (const char* file : kFixtures) {
    Printer p;
    p.print(file);
    for (const std::string& line : p.lines) {
      EXPECT_EQ(line.find("unknown bytes"), std::string::npos) << file << ": " << line;
      EXPECT_EQ(line.find("unfinished"), std::string::npos) << file << ": " << line;
      EXPECT_EQ(line.find("paper: "), std::string::npos) << file << ": " << line;
    }
  }
}

TEST(EncoderFidelity, EveryBarcodeDecodes) {
  Printer p;
  p.print("codes.bin");
  const std::vector<uint8_t> grey = p.paper.grey();
  ZXing::DecodeHints hints;
  hints.setTryHarder(true);
  const ZXing::Results found = ZXing::ReadBarcodes(
      ZXing::ImageView(grey.data(), p.paper.width(), p.paper.height(), ZXing::ImageFormat::Lum),
      hints);
  const auto wanted = expectations("barcode");
  ASSERT_EQ(wanted.size(), 7u);
  for (const Expectation& e : wanted) {
    const std::string& format = e.fields[0];
    const std::string& text = e.fields[1];
    bool seen = false;
    for (const ZXing::Result& r : found) {
      if (ZXing::ToString(r.format()) != format || r.text() != text) continue;
      seen = true;
      // The QR symbols carry the error correction level the receipt asked for.
      if (e.fields.size() > 2) {
        EXPECT_EQ(r.ecLevel(), e.fields[2]) << text;
      }
    }
    EXPECT_TRUE(seen) << format << " \"" << text << "\" not read off the paper";
  }
}

// A PBM (P1) picture as rows of 0/1.
std::vector<std::string> read_pbm(const std::string& path) {
  std::ifstream in(path);
  std::string magic;
  int w = 0, h = 0;
  in >> magic >> w >> h;
  std::vector<std::string> rows(static_cast<size_t>(h));
  for (auto& row : rows) in >> row;
  return rows;
}

TEST(EncoderFidelity, ImagesDrawDotForDotInRasterAndColumnForm) {
  Printer raster, column;
  raster.print("images-raster.bin");
  column.print("images-column.bin");
  for (Printer* p : {&raster, &column}) {
    // Both end with a drawer pulse and a cut: the receipt is a finished page with its mark.
    EXPECT_EQ(p->paper.pages_cut(), 1);
    bool pulse = false;
    for (const auto& l : p->lines) pulse = pulse || l.find("drawer pulse") != std::string::npos;
    EXPECT_TRUE(pulse);
  }
  const std::vector<std::string> shapes = read_pbm(fixture_path("shapes.pbm"));
  ASSERT_EQ(shapes.size(), 48u);
  const int w = static_cast<int>(shapes[0].size());
  const std::vector<uint8_t> a = raster.paper.last_page_grey(), b = column.paper.last_page_grey();
  const int width = raster.paper.width();
  ASSERT_GE(raster.paper.last_page_height(), 96);
  ASSERT_GE(column.paper.last_page_height(), 96);
  // The thresholded picture at the top left, dot for dot, in both forms.
  int wrong = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < w; ++x) {
      const bool ink = shapes[static_cast<size_t>(y)][static_cast<size_t>(x)] == '1';
      wrong += (a[static_cast<size_t>(y) * width + x] == 0) != ink;
      wrong += (b[static_cast<size_t>(y) * width + x] == 0) != ink;
    }
  EXPECT_EQ(wrong, 0) << "dots off the thresholded picture";
  // The dithered gradient below it: the same dots either way, darker to the left.
  int differ = 0, left = 0, right = 0;
  for (int y = 48; y < 96; ++y)
    for (int x = 0; x < w; ++x) {
      const bool ink = a[static_cast<size_t>(y) * width + x] == 0;
      differ += ink != (b[static_cast<size_t>(y) * width + x] == 0);
      (x < w / 2 ? left : right) += ink;
    }
  EXPECT_EQ(differ, 0) << "the raster and column forms of the dithered image differ";
  EXPECT_GT(left, 2 * right);
}

using test::TextLines;

// Tables the printer does not draw (Thai, TCVN-3 capitals, PC1098): logged, drawn as PC437.
const std::set<int> kNotDrawn = {31, 41};
// Tables the printer names but has no code page for: their upper halves are not drawn.
const std::set<int> kWithoutCodePage = {20, 22, 23, 24, 25, 26};

// Where the encoder's tables and the printer's (iconv's, or our own) disagree, and why the
// printer's are kept: the encoder's character, then the printer's.
struct Difference {
  int table;
  char32_t encoder, printer;
};
const Difference kDifferences[] = {
    {11, U'¸', U'˛'},       // PC851 F7: iconv's ogonek kept, no third source at hand
    {15, U'®', U'\uFFFD'},  // ISO 8859-7 leaves AE, D2 and FF undefined
    {15, U'Ò', U'\uFFFD'},
    {15, U'ÿ', U'\uFFFD'},
    {42, U'β', U'ß'},  // PC1118 (CP774) follows PC437 at E1, EF and FA
    {42, U'⋂', U'∩'},
    {42, U'˙', U'·'},
    {44, U'÷', U'·'},  // PC1125 has PC866's last row at FA and FB
    {44, U'±', U'√'},
    // Thai character code 11 is drawn from code page 874, which orders D8 to DA as Unicode
    // does (sara u, sara uu, phinthu); the encoder's table has phinthu first.
    {21, U'\u0E3A', U'\u0E38'},
    {21, U'\u0E38', U'\u0E39'},
    {21, U'\u0E39', U'\u0E3A'},
};

TEST(EncoderFidelity, EveryCodeTableDrawsItsCharacters) {
  TextLines sink;
  struct Host : InterpreterHost {
    std::vector<std::string> lines;
    void log(std::string line) override { lines.push_back(std::move(line)); }
    void request(DeviceRequest, int) override {}
  } host;
  Interpreter interpreter(host, &sink);
  const Bytes bytes = read_file(fixture_path("tables.bin"));
  interpreter.feed(bytes.data(), bytes.size());
  interpreter.finish();
  const auto tables = expectations("table");
  ASSERT_GE(tables.size(), 40u);
  ASSERT_GE(sink.lines.size(), tables.size());
  for (size_t i = 0; i < tables.size(); ++i) {
    const int number = std::stoi(tables[i].fields[0]);
    const std::string& name = tables[i].fields[1];
    SCOPED_TRACE("table " + std::to_string(number) + " (" + name + "), row " + tables[i].fields[2]);
    if (kNotDrawn.count(number)) {
      EXPECT_TRUE(code_table_name(number).empty());
      continue;
    }
    if (kWithoutCodePage.count(number)) {
      EXPECT_FALSE(code_table_name(number).empty());
      EXPECT_FALSE(code_table_drawn(number));
      for (char32_t c : sink.lines[i]) EXPECT_EQ(c, U'\uFFFD');
      continue;
    }
    EXPECT_FALSE(code_table_name(number).empty());
    const std::u32string want = decode_utf8(tables[i].fields[3]);
    const std::u32string& drawn = sink.lines[i];
    ASSERT_EQ(drawn.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
      if (drawn[k] == want[k]) continue;
      bool known = false;
      for (const Difference& d : kDifferences)
        known = known || (d.table == number && d.encoder == want[k] && d.printer == drawn[k]);
      // Epson's ISO 8859-2 and katakana tables fill positions that the standards leave
      // empty (80-9F, and the graphics of katakana); the printer leaves them undefined.
      // Code page 874 has no box drawing characters, which Thai character code 11 adds.
      known = known || ((number == 39 || number == 1 || number == 21) && drawn[k] == U'\uFFFD');
      EXPECT_TRUE(known) << "character " << k << ": the encoder means U+" << std::hex
                         << static_cast<uint32_t>(want[k]) << ", drawn U+"
                         << static_cast<uint32_t>(drawn[k]);
    }
  }
}

// ---- OCR --------------------------------------------------------------------------------

bool have_tesseract() { return std::system("tesseract --version >/dev/null 2>&1") == 0; }

// Writes the page three times enlarged as a PGM picture, which tesseract reads.
void write_pgm(const std::string& path, const std::vector<uint8_t>& grey, int w, int h) {
  constexpr int kScale = 3;
  std::ofstream out(path, std::ios::binary);
  out << "P5\n" << w * kScale << " " << h * kScale << "\n255\n";
  std::string row(static_cast<size_t>(w * kScale), '\0');
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w * kScale; ++x) row[x] = static_cast<char>(grey[y * w + x / kScale]);
    for (int k = 0; k < kScale; ++k) out << row;
  }
}

std::string ocr(const std::string& image, const std::string& lang) {
  const std::string cmd = "tesseract '" + image + "' stdout -l " + lang + " --psm 6 2>/dev/null";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  pclose(pipe);
  return out;
}

// Without white space, so that OCR's spacing (wide cells read as gaps) does not count.
std::string squeezed(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\n' && c != '\t') out += c;
  return out;
}

TEST(EncoderFidelity, TextReadsBackByOcrInEveryScript) {
  if (!have_tesseract()) GTEST_SKIP() << "tesseract is not installed";
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> wanted;
  for (const Expectation& e : expectations("ocr"))
    wanted[{e.file, e.fields[0]}].push_back(e.fields[1]);
  std::map<std::string, std::string> pictures;
  for (const auto& [key, lines] : wanted) {
    const auto& [file, lang] = key;
    if (!pictures.count(file)) {
      Printer p;
      p.print(file);
      const std::string path =
          ::testing::TempDir() + "/zev_ocr_" + std::to_string(getpid()) + "_" + file + ".pgm";
      write_pgm(path, p.paper.grey(), p.paper.width(), p.paper.height());
      pictures[file] = path;
    }
    const std::string read = squeezed(ocr(pictures[file], lang));
    for (const std::string& line : lines)
      EXPECT_NE(read.find(squeezed(line)), std::string::npos)
          << file << " (" << lang << "): \"" << line << "\" not read; OCR read: " << read;
  }
  for (const auto& [file, path] : pictures) unlink(path.c_str());
}

}  // namespace
}  // namespace zev::sim
#endif
