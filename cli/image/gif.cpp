// SPDX-License-Identifier: MIT
// GIF through giflib: the first picture of the file, placed on its logical screen, with its
// transparent colour and the screen around it white. Only that one frame is decoded, so an
// animation of thousands of frames costs no more than its first.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "decode.h"

namespace zev::cli {
namespace {

struct Reader {
  std::span<const uint8_t> bytes;
  size_t at = 0;
};

int read_bytes(GifFileType* gif, GifByteType* buffer, int count) {
  auto* reader = static_cast<Reader*>(gif->UserData);
  const size_t n =
      std::min(static_cast<size_t>(std::max(count, 0)), reader->bytes.size() - reader->at);
  std::memcpy(buffer, reader->bytes.data() + reader->at, n);
  reader->at += n;
  return static_cast<int>(n);
}

// Closes the file when it goes.
struct GifCloser {
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

std::string gif_error(int code) {
  const char* text = GifErrorString(code);
  return text ? text : "error " + std::to_string(code);
}

}  // namespace

void decode_gif(std::span<const uint8_t> bytes, const ImageLimits& limits, DecodedImage& out) {
  const auto fail = [&out](const std::string& message) {
    out.error = ImageError::kDamaged;
    out.message = "the GIF does not decode: " + message;
  };
  Reader reader{bytes};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&reader, read_bytes, &error));
  if (!gif) return fail(gif_error(error));

  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) != GIF_OK) return fail(gif_error(gif->Error));
    if (record == TERMINATE_RECORD_TYPE) return fail("the file holds no picture");
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK) return fail(gif_error(gif->Error));
      GraphicsControlBlock control{};
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 &&
          DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
        transparent = control.TransparentColor;
      }
      while (block) {
        if (DGifGetExtensionNext(gif.get(), &block) != GIF_OK) return fail(gif_error(gif->Error));
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;

    if (DGifGetImageDesc(gif.get()) != GIF_OK) return fail(gif_error(gif->Error));
    const GifImageDesc& frame = gif->Image;
    if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0) {
      return fail("the picture has no dots");
    }
    // A screen smaller than its first picture (or of size 0, as some writers leave it)
    // grows to hold it.
    const uint64_t width = std::max<uint64_t>(gif->SWidth, uint64_t(frame.Left) + frame.Width);
    const uint64_t height = std::max<uint64_t>(gif->SHeight, uint64_t(frame.Top) + frame.Height);
    if (!check_size(width, height, limits, out)) return;
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!colours || colours->ColorCount <= 0) return fail("no colour table");
    uint8_t grey[256];
    for (int i = 0; i < 256; ++i) {
      // An index past the table, or the transparent one, is paper.
      if (i >= colours->ColorCount || i == transparent) {
        grey[i] = 255;
      } else {
        const GifColorType& c = colours->Colors[i];
        grey[i] = grey_of(c.Red, c.Green, c.Blue);
      }
    }
    GreyImage& image = out.image;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.dots.assign(width * height, 255);
    std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
    // Interlaced rows come in four passes: every 8th from 0, every 8th from 4, every 4th from
    // 2, every 2nd from 1.
    static constexpr int kStart[] = {0, 4, 2, 1};
    static constexpr int kStep[] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      const int start = frame.Interlace ? kStart[pass] : 0;
      const int step = frame.Interlace ? kStep[pass] : 1;
      for (int y = start; y < frame.Height; y += step) {
        if (DGifGetLine(gif.get(), line.data(), frame.Width) != GIF_OK) {
          return fail(gif_error(gif->Error));
        }
        uint8_t* row = image.dots.data() + (uint64_t(frame.Top) + y) * width + frame.Left;
        for (int x = 0; x < frame.Width; ++x) row[x] = grey[line[x]];
      }
    }
    return;
  }
}

}  // namespace zev::cli
