// SPDX-License-Identifier: MIT
// JPEG through libjpeg-turbo: baseline and progressive, grey, colour and CMYK, shrunk by the
// decoder's own scaling when the print needs fewer dots. Its memory, the number of
// progressive scans and truncation are all bounded or refused.
#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "decode.h"

namespace zev::cli {
namespace {

// The most scans a progressive picture may have: a hostile file with thousands of tiny scans
// would otherwise keep the decoder busy for minutes.
constexpr int kMaxScans = 500;

struct ErrorManager {
  jpeg_error_mgr base;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, manager->message);
  std::longjmp(manager->jump, 1);
}

// Warnings are silent, except that data ending early is an error: the decoder would fill the
// rest of the picture with grey and call it done.
void on_message(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) on_error(cinfo);
}

void on_progress(j_common_ptr cinfo) {
  auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (decompress->is_decompressor && decompress->input_scan_number > kMaxScans) {
    auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::snprintf(manager->message, sizeof manager->message, "more than %d scans", kMaxScans);
    std::longjmp(manager->jump, 1);
  }
}

// The decoding proper, kept free of objects with destructors between setjmp and the last
// call that can jump back, so that a jump skips nothing that needs cleaning up (the row
// buffer belongs to the decoder's own pools). False with the message set on failure.
bool decode(std::span<const uint8_t> bytes, int min_width, const ImageLimits& limits,
            DecodedImage& out, ErrorManager& errors) {
  jpeg_decompress_struct cinfo{};
  cinfo.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = on_error;
  errors.base.emit_message = on_message;
  errors.message[0] = 0;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = on_progress;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  // Bounds the coefficient buffers of a progressive picture: beyond it the decoder fails,
  // as it has no backing store to spill to.
  cinfo.mem->max_memory_to_use = static_cast<long>(limits.max_decoder_bytes);
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_GRAYSCALE;
  // Shrink by 1/2, 1/4 or 1/8 while the result stays at least min_width across.
  cinfo.scale_num = 1;
  cinfo.scale_denom = 1;
  while (min_width > 0 && cinfo.scale_denom < 8 &&
         cinfo.image_width / (cinfo.scale_denom * 2) >= static_cast<unsigned>(min_width)) {
    cinfo.scale_denom *= 2;
  }
  jpeg_calc_output_dimensions(&cinfo);
  if (!check_size(cinfo.output_width, cinfo.output_height, limits, out)) {
    jpeg_destroy_decompress(&cinfo);
    return true;  // out carries the error
  }
  out.image.width = static_cast<int>(cinfo.output_width);
  out.image.height = static_cast<int>(cinfo.output_height);
  out.image.dots.resize(static_cast<size_t>(out.image.width) * out.image.height);
  jpeg_start_decompress(&cinfo);
  const auto components = static_cast<size_t>(cinfo.output_components);
  JSAMPARRAY rows = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                               cinfo.output_width * cinfo.output_components, 1);
  while (cinfo.output_scanline < cinfo.output_height) {
    uint8_t* dots = out.image.dots.data() + size_t{cinfo.output_scanline} * cinfo.output_width;
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
    for (size_t x = 0; x < cinfo.output_width; ++x) {
      const JSAMPLE* p = rows[0] + x * components;
      if (!cmyk) {
        dots[x] = p[0];
        continue;
      }
      // Adobe's CMYK files store the inks inverted: 255 is no ink.
      const bool inverted = cinfo.saw_Adobe_marker;
      const unsigned k = inverted ? p[3] : 255u - p[3];
      const auto channel = [&](JSAMPLE v) {
        return static_cast<uint8_t>((inverted ? v : 255u - v) * k / 255u);
      };
      dots[x] = grey_of(channel(p[0]), channel(p[1]), channel(p[2]));
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

void decode_jpeg(std::span<const uint8_t> bytes, int min_width, const ImageLimits& limits,
                 DecodedImage& out) {
  ErrorManager errors;
  if (!decode(bytes, min_width, limits, out, errors)) {
    out.error = ImageError::kDamaged;
    out.message = std::string("the JPEG does not decode: ") + errors.message;
  }
}

}  // namespace zev::cli
