// SPDX-License-Identifier: MIT
// The filter's commands byte for byte: the job's start, bands, white turned into feeds or
// kept between lines, and the white at a page's end dropped.
#include "raster_encoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace zev::cups {
namespace {

using Bytes = std::vector<uint8_t>;

struct Recorder {
  Bytes bytes;
  RasterEncoder encoder{
      [this](const uint8_t* d, size_t n) { bytes.insert(bytes.end(), d, d + n); }};
};

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes band(uint32_t row_bytes, uint32_t rows) {
  return {0x1D,
          0x76,
          0x30,
          0x00,
          static_cast<uint8_t>(row_bytes),
          0x00,
          static_cast<uint8_t>(rows & 0xFF),
          static_cast<uint8_t>(rows >> 8)};
}
Bytes repeat(Bytes row, uint32_t times) {
  Bytes out;
  for (uint32_t i = 0; i < times; ++i) out.insert(out.end(), row.begin(), row.end());
  return out;
}

TEST(RasterEncoder, JobStartResetsAndSelectsTheDensity) {
  struct Case {
    std::optional<int32_t> density;
    Bytes bytes;
    const char* why;
  };
  const Case cases[] = {
      {std::nullopt, {0x1B, 0x40}, "the printer's own density: no command"},
      {0, {0x1B, 0x40, 0x1D, 0x28, 0x4B, 0x02, 0x00, 0x31, 0x00}, "standard"},
      {3, {0x1B, 0x40, 0x1D, 0x28, 0x4B, 0x02, 0x00, 0x31, 0x03}, "darker"},
      {-2, {0x1B, 0x40, 0x1D, 0x28, 0x4B, 0x02, 0x00, 0x31, 0xFE}, "lighter, as a signed byte"},
      {40, {0x1B, 0x40, 0x1D, 0x28, 0x4B, 0x02, 0x00, 0x31, 0x06}, "held to +6"},
      {-40, {0x1B, 0x40, 0x1D, 0x28, 0x4B, 0x02, 0x00, 0x31, 0xFA}, "held to -6"},
  };
  for (const Case& c : cases) {
    Recorder r;
    r.encoder.begin_job(c.density);
    EXPECT_EQ(r.bytes, c.bytes) << c.why;
  }
}

TEST(RasterEncoder, PagesBecomeBandsFeedsAndNoTrailingWhite) {
  const Bytes black = {0xFF, 0xF0};  // 12 dots wide: two bytes a row
  const Bytes white = {0x00, 0x00};
  struct Case {
    std::vector<std::pair<Bytes, uint32_t>> rows;  // a row and how often it comes
    bool centred;
    Bytes bytes;
    const char* why;
  };
  const uint32_t gap = RasterEncoder::kFeedGapRows;
  const uint32_t full = RasterEncoder::band_rows(2);
  const Case cases[] = {
      {{{black, 1}, {white, 3}, {black, 1}},
       false,
       cat({{0x1B, 0x61, 0x00}, band(2, 5), black, white, white, white, black}),
       "a short white run stays inside the band"},
      {{{black, 2}, {white, 500}},
       true,
       cat({{0x1B, 0x61, 0x01}, band(2, 2), black, black}),
       "the white at the end is dropped; a narrow page is centred"},
      {{{white, gap}, {black, 1}, {white, gap + 1}, {black, 1}},
       false,
       cat({{0x1B, 0x61, 0x00, 0x1B, 0x4A, static_cast<uint8_t>(gap)},
            band(2, 1),
            black,
            {0x1B, 0x4A, static_cast<uint8_t>(gap + 1)},
            band(2, 1),
            black}),
       "long white runs, the top margin too, are feeds"},
      {{{white, 300}, {black, 1}},
       false,
       cat({{0x1B, 0x61, 0x00, 0x1B, 0x4A, 255, 0x1B, 0x4A, 45}, band(2, 1), black}),
       "a feed longer than 255 dots goes in steps"},
      {{{black, full + 2}},
       false,
       cat({{0x1B, 0x61, 0x00}, band(2, full), repeat(black, full), band(2, 2), black, black}),
       "a band holds at most band_rows() rows"},
      {{{white, 1000}}, false, {0x1B, 0x61, 0x00}, "a white page prints nothing"},
  };
  for (const Case& c : cases) {
    Recorder r;
    r.encoder.begin_page(12, c.centred);
    for (const auto& [row, times] : c.rows) {
      for (uint32_t i = 0; i < times; ++i) r.encoder.add_row(row.data());
    }
    r.encoder.end_page();
    EXPECT_EQ(r.bytes, c.bytes) << c.why;
  }
}

TEST(RasterEncoder, NoRasterCommandIsLongerThanTheHandshakesZeroBytes) {
  struct Case {
    uint32_t width;
    uint32_t rows;
    std::vector<uint32_t> bands;  // the rows of each raster command, in order
    const char* why;
  };
  const Case cases[] = {
      {576, 7, {3, 3, 1}, "80 mm paper: 72 bytes a row, 3 rows (224 bytes) a command"},
      {384, 11, {5, 5, 1}, "58 mm paper: 48 bytes a row, 5 rows (248 bytes) a command"},
      {8, 250, {247, 3}, "one byte a row: 247 rows and the head make 255 bytes"},
  };
  for (const Case& c : cases) {
    Recorder r;
    const Bytes row((c.width + 7) / 8, 0xAA);
    r.encoder.begin_page(c.width, false);
    for (uint32_t i = 0; i < c.rows; ++i) r.encoder.add_row(row.data());
    r.encoder.end_page();
    std::vector<uint32_t> bands;
    size_t at = 3;  // after ESC a
    while (at + 8 <= r.bytes.size()) {
      ASSERT_EQ(Bytes(r.bytes.begin() + at, r.bytes.begin() + at + 4),
                (Bytes{0x1D, 0x76, 0x30, 0x00}))
          << c.why;
      const uint32_t rows = r.bytes[at + 6] | r.bytes[at + 7] << 8;
      const size_t length = 8 + size_t{rows} * row.size();
      EXPECT_LE(length, RasterEncoder::kMaxCommandBytes) << c.why;
      bands.push_back(rows);
      at += length;
    }
    EXPECT_EQ(at, r.bytes.size()) << c.why;
    EXPECT_EQ(bands, c.bands) << c.why;
  }
}

TEST(RasterEncoder, EachPageStartsItsOwnBands) {
  Recorder r;
  const Bytes wide(72, 0x81);  // 576 dots
  const Bytes narrow = {0x80};
  r.encoder.begin_page(576, false);
  r.encoder.add_row(wide.data());
  r.encoder.end_page();
  r.encoder.feed(0);
  r.encoder.begin_page(8, true);
  r.encoder.add_row(narrow.data());
  r.encoder.end_page();
  r.encoder.feed(20);
  EXPECT_EQ(r.bytes, cat({{0x1B, 0x61, 0x00},
                          band(72, 1),
                          wide,
                          {0x1B, 0x61, 0x01},
                          band(1, 1),
                          narrow,
                          {0x1B, 0x4A, 20}}));
}

}  // namespace
}  // namespace zev::cups
