// SPDX-License-Identifier: MIT
// Writers of test pictures through libpng, libjpeg-turbo and giflib.
#include "pictures.h"

#include <gif_lib.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace zev::cli::test {

std::vector<uint8_t> png_bytes(int width, int height, const GreyAt& grey, const GreyAt& alpha) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = alpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY;
  const int channels = alpha ? 2 : 1;
  std::vector<uint8_t> dots(static_cast<size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = dots.data() + (static_cast<size_t>(y) * width + x) * channels;
      p[0] = grey(x, y);
      if (alpha) p[1] = alpha(x, y);
    }
  }
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, dots.data(), 0, nullptr);
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, dots.data(), 0, nullptr)) {
    std::abort();
  }
  out.resize(size);
  return out;
}

namespace {

// A JPEG compressor into memory, for a picture of the size given, with its defaults set.
struct JpegWriter {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;

  JpegWriter(int width, int height, bool grey_only) {
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = grey_only ? 1 : 3;
    cinfo.in_color_space = grey_only ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
  }
  JpegWriter(const JpegWriter&) = delete;
  JpegWriter& operator=(const JpegWriter&) = delete;

  // Ends the file and hands out its bytes.
  std::vector<uint8_t> finish() {
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
  }
};

}  // namespace

std::vector<uint8_t> jpeg_bytes(int width, int height, const GreyAt& grey, int quality,
                                bool progressive, bool grey_only) {
  JpegWriter writer(width, height, grey_only);
  jpeg_compress_struct& cinfo = writer.cinfo;
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(width) * cinfo.input_components);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < width; ++x) {
      const uint8_t g = grey(x, y);
      if (grey_only) {
        row[x] = g;
      } else {
        // Red up and blue down by amounts that the BT.601 weights cancel: the grey stays.
        const int d = g >= 40 && g <= 215 ? 10 : 0;
        row[3 * x] = static_cast<JSAMPLE>(g + d);
        row[3 * x + 1] = g;
        row[3 * x + 2] = static_cast<JSAMPLE>(g - d * 299 / 114);
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  return writer.finish();
}

std::vector<uint8_t> flat_jpeg_bytes(int width, int height) {
  JpegWriter writer(width, height, true);
  jpeg_compress_struct& cinfo = writer.cinfo;
  // Coefficients of one 8 x 8 block per dot block, all zero: the encoder realises them
  // zero-filled, so no dot is made or transformed.
  jvirt_barray_ptr coefficients[1] = {(*cinfo.mem->request_virt_barray)(
      reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, TRUE,
      static_cast<JDIMENSION>((width + 7) / 8), static_cast<JDIMENSION>((height + 7) / 8), 1)};
  jpeg_write_coefficients(&cinfo, coefficients);
  return writer.finish();
}

namespace {

struct GifWriter {
  std::vector<uint8_t> bytes;
};

int write_gif(GifFileType* gif, const GifByteType* data, int count) {
  auto* writer = static_cast<GifWriter*>(gif->UserData);
  writer->bytes.insert(writer->bytes.end(), data, data + count);
  return count;
}

}  // namespace

std::vector<uint8_t> gif_bytes(int width, int height, const GreyAt& grey, int transparent,
                               bool interlaced) {
  GifWriter writer;
  int error = 0;
  GifFileType* gif = EGifOpen(&writer, write_gif, &error);
  if (!gif) std::abort();
  GifColorType colours[256];
  for (int i = 0; i < 256; ++i) {
    colours[i].Red = colours[i].Green = colours[i].Blue = static_cast<GifByteType>(i);
  }
  ColorMapObject* map = GifMakeMapObject(256, colours);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, width, height, 8, 0, map);
  if (transparent >= 0) {
    GraphicsControlBlock control{};
    control.TransparentColor = transparent;
    GifByteType block[4];
    const size_t length = EGifGCBToExtension(&control, block);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), block);
  }
  EGifPutImageDesc(gif, 0, 0, width, height, interlaced, nullptr);
  std::vector<GifPixelType> line(static_cast<size_t>(width));
  static constexpr int kStart[] = {0, 4, 2, 1};
  static constexpr int kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass) {
    for (int y = interlaced ? kStart[pass] : 0; y < height; y += interlaced ? kStep[pass] : 1) {
      for (int x = 0; x < width; ++x) line[x] = grey(x, y);
      EGifPutLine(gif, line.data(), width);
    }
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return writer.bytes;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace zev::cli::test
