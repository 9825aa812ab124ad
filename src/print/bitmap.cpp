// Bitmap printing: a BMP file loaded, scaled to the print width, cut into black and white
// dots by a brightness threshold and sent as GS v 0 raster image commands.
#include <algorithm>
#include <new>

#include "printer/zev_ptr.h"

namespace zev {
namespace {

constexpr int32_t kPrintWidth = 384;  // the widest raster the printer takes
constexpr int32_t kFullWidth = -1;    // nWidth: print at 384 dots
constexpr int32_t kOwnWidth = -2;     // nWidth: print at the image's own width
constexpr uint32_t kHeadSize = 8;
constexpr uint32_t kPrefixSize = 5;
// The row count of one raster command is 16 bits; taller images go out as several
// commands, one below the other.
constexpr uint64_t kMaxCommandRows = 65535;
// The largest raster built, 16 MiB: at 384 dots about 350 000 rows, some 40 m of paper.
// Anything larger is refused as a raster that cannot be made.
constexpr uint64_t kMaxRasterBytes = uint64_t{16} << 20;

uint32_t bytes_per_row(int32_t w) { return static_cast<uint32_t>(w / 8 + (w % 8 != 0 ? 1 : 0)); }

uint64_t command_count(uint64_t h) {
  return h == 0 ? 1 : (h + kMaxCommandRows - 1) / kMaxCommandRows;
}

// The length of the raster commands for a w x h image.
uint64_t raster_length(int32_t w, uint64_t h) {
  return kHeadSize * command_count(h) + uint64_t{bytes_per_row(w)} * h;
}

}  // namespace

std::unique_ptr<uint8_t[]> CZevPtr::prnRasterImage(platform::ScaledImage& dcB, int32_t w, int32_t h,
                                                   int32_t nLevel, uint32_t& nCount) {
  nCount = 0;
  if (w <= 0 || h <= 0) return nullptr;
  const uint64_t length = raster_length(w, static_cast<uint64_t>(h));
  if (length > kMaxRasterBytes) return nullptr;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[length]());
  if (!block) return nullptr;

  // Computed wide so that no nLevel overflows; the division drops the remainder toward zero.
  // A dot is white only when all three channels are greater than t, so one table of "at or
  // below t" per channel value answers the signed comparisons for any t.
  const int64_t t = int64_t{nLevel} * 255 / 100;
  uint8_t dark[256];
  for (int v = 0; v < 256; ++v) dark[v] = v <= t ? 1 : 0;
  const uint32_t row_bytes = bytes_per_row(w);
  uint8_t* at = block.get();
  uint64_t rows_left = static_cast<uint64_t>(h);
  for (uint64_t command = 0; command < command_count(static_cast<uint64_t>(h)); ++command) {
    const uint32_t rows = static_cast<uint32_t>(std::min(rows_left, kMaxCommandRows));
    rows_left -= rows;
    const uint8_t head[kHeadSize] = {0x1D,
                                     0x76,
                                     0x30,
                                     0x00,
                                     static_cast<uint8_t>(row_bytes & 0xFF),
                                     static_cast<uint8_t>(row_bytes >> 8),
                                     static_cast<uint8_t>(rows & 0xFF),
                                     static_cast<uint8_t>(rows >> 8)};
    std::copy(head, head + kHeadSize, at);
    at += kHeadSize;
    for (uint32_t y = 0; y < rows; ++y, at += row_bytes) {
      const platform::Rgb* dots = dcB.next_row();
      if (!dots) continue;
      // Eight dots to a byte, the leftmost in the most significant bit.
      for (int32_t x0 = 0; x0 < w; x0 += 8) {
        const int32_t n = std::min(w - x0, 8);
        uint8_t bits = 0;
        for (int32_t i = 0; i < n; ++i) {
          const platform::Rgb& d = dots[x0 + i];
          bits |= static_cast<uint8_t>((dark[d.r] | dark[d.g] | dark[d.b]) << (7 - i));
        }
        at[x0 / 8] = bits;
      }
    }
  }
  nCount = static_cast<uint32_t>(length);
  return block;
}

int CZevPtr::cPrintBitmap(const char16_t* pszFileName, int32_t nWidth, int32_t nAlignment,
                          int32_t nLevel) {
  if (m_nState != kStateReady) return kNotReady;

  std::unique_ptr<platform::Bitmap> image = platform::load_bitmap(pszFileName);
  if (!image) {
    platform::trace("* Error : CZevPtr : PrintBitmap Handle Failed");
    return kBitmapLoadFailed;
  }
  const int32_t W = image->width();
  const int32_t H = image->height();

  int32_t w = nWidth == kFullWidth ? kPrintWidth : nWidth == kOwnWidth ? W : nWidth;
  if (w > kPrintWidth) w = kPrintWidth;
  // Widths of 0 and below (other than -1 and -2) have no image to make, and neither has an
  // image so much wider than tall that it shrinks to no row.
  const int64_t h = w > 0 ? int64_t{H} * w / W : 0;

  std::unique_ptr<uint8_t[]> raster;
  uint32_t nCount = 0;
  if (w > 0 && h > 0 && raster_length(w, static_cast<uint64_t>(h)) <= kMaxRasterBytes) {
    platform::ScaledImage dcB(*image, w, static_cast<int32_t>(h));
    raster = prnRasterImage(dcB, w, static_cast<int32_t>(h), nLevel, nCount);
  }
  image.reset();
  if (!raster || nCount == 0) {
    platform::trace("* Error : CZevPtr : PrintBitmap Data Error");
    return kRasterFailed;
  }

  int result = kOk;
  const uint8_t a = nAlignment == 1 ? 1 : nAlignment == 2 ? 2 : 0;
  const uint8_t prefix[kPrefixSize] = {0x00, 0x00, 0x1B, 0x61, a};
  uint32_t sent = Write(prefix, kPrefixSize);
  if (sent < kPrefixSize) {
    platform::trace("* Error : CZevPtr : PrintBitmap Write Error = %d", static_cast<int>(sent));
    result = kWriteFailed;
  }
  // The raster goes out even after a short prefix.
  sent = Write(raster.get(), nCount);
  if (sent < nCount) {
    platform::trace("* Error : CZevPtr : PrintBitmap Write Error = %d", static_cast<int>(sent));
    result = kWriteFailed;
  }
  return result;
}

}  // namespace zev
