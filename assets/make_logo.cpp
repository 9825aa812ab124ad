// SPDX-License-Identifier: MIT
// Makes the demo receipt's logo, assets/logo.bmp: a receipt with a card beside the word ZEV,
// drawn in black on white and written as an uncompressed 24-bit BMP.
// Usage: zev_make_logo OUTPUT.bmp
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kWidth = 288;
constexpr int kHeight = 96;

struct Canvas {
  std::vector<uint8_t> dots = std::vector<uint8_t>(kWidth * kHeight, 255);  // 0 black
  void set(int x, int y, uint8_t grey = 0) {
    if (x >= 0 && x < kWidth && y >= 0 && y < kHeight) dots[y * kWidth + x] = grey;
  }
  void fill(int x0, int y0, int x1, int y1, uint8_t grey = 0) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) set(x, y, grey);
  }
  void frame(int x0, int y0, int x1, int y1, int thickness) {
    fill(x0, y0, x1, y0 + thickness);
    fill(x0, y1 - thickness, x1, y1);
    fill(x0, y0, x0 + thickness, y1);
    fill(x1 - thickness, y0, x1, y1);
  }
};

// Block letters Z, E and V on a 5 x 7 grid.
constexpr const char* kLetters[3][7] = {
    {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"},
    {"#####", "#....", "#....", "####.", "#....", "#....", "#####"},
    {"#...#", "#...#", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."},
};

void draw_letter(Canvas& c, int index, int x0, int y0, int scale) {
  for (int row = 0; row < 7; ++row)
    for (int col = 0; col < 5; ++col)
      if (kLetters[index][row][col] == '#')
        c.fill(x0 + col * scale, y0 + row * scale, x0 + (col + 1) * scale, y0 + (row + 1) * scale);
}

void draw_receipt(Canvas& c) {
  // A paper slip with printed lines and a torn, zig-zag lower edge.
  const int x0 = 14, x1 = 62, y0 = 8, y1 = 80;
  c.frame(x0, y0, x1, y1, 3);
  for (int y = y0 + 12; y < y1 - 12; y += 9) c.fill(x0 + 8, y, x1 - (y % 2 ? 16 : 8), y + 3);
  for (int x = x0; x < x1; ++x) {
    const int tooth = 6 - std::abs((x - x0) % 12 - 6);
    c.fill(x, y1, x + 1, y1 + tooth + 1);
    c.fill(x, y1 - 3, x + 1, y1, 255);
    c.set(x, y1 + tooth);
  }
}

void draw_card(Canvas& c) {
  // A card leaning on the receipt, with its magnetic stripe.
  const int x0 = 46, x1 = 96, y0 = 42, y1 = 76;
  c.fill(x0, y0, x1, y1, 255);
  c.frame(x0, y0, x1, y1, 3);
  c.fill(x0, y0 + 8, x1, y0 + 16);
  c.fill(x0 + 8, y0 + 22, x0 + 20, y0 + 28, 128);  // the chip, grey
}

bool write_bmp(const Canvas& c, const char* path) {
  const int row_bytes = (kWidth * 3 + 3) / 4 * 4;
  const uint32_t image_size = static_cast<uint32_t>(row_bytes * kHeight);
  const uint32_t file_size = 54 + image_size;
  uint8_t header[54] = {'B', 'M'};
  auto put32 = [&header](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(2, file_size);
  put32(10, 54);  // offset of the dots
  put32(14, 40);  // BITMAPINFOHEADER
  put32(18, kWidth);
  put32(22, kHeight);  // positive: rows from the bottom up
  header[26] = 1;      // planes
  header[28] = 24;     // bits per dot
  put32(34, image_size);
  put32(38, 2835);  // 72 dots per inch
  put32(42, 2835);
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
  std::vector<uint8_t> row(static_cast<size_t>(row_bytes), 0);
  for (int y = kHeight - 1; y >= 0 && ok; --y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t grey = c.dots[y * kWidth + x];
      row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = grey;
    }
    ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
  }
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zev_make_logo OUTPUT.bmp\n");
    return 2;
  }
  Canvas canvas;
  canvas.frame(0, 0, kWidth, kHeight, 2);
  draw_receipt(canvas);
  draw_card(canvas);
  for (int i = 0; i < 3; ++i) draw_letter(canvas, i, 120 + i * 56, 20, 8);
  if (!write_bmp(canvas, argv[1])) {
    std::fprintf(stderr, "zev_make_logo: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
