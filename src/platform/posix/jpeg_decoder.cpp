// SPDX-License-Identifier: MIT
// JPEG through libjpeg-turbo, a row at a time: baseline and progressive; grey, colour and
// CMYK; shrunk by the decoder's own scaling (eighths) to no fewer dots than the print needs.
// Corrupt data is a failure, not grey rows: libjpeg only warns of it and goes on. The scans
// of a progressive image and the memory its coefficients take are bounded.
#include <csetjmp>
#include <cstdio>
#include <cstring>
// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "platform/posix/image_decoders.h"

namespace zev::platform {
namespace {

// Whether a warning says that image data was lost or is wrong, so that the rows libjpeg
// goes on to make of it are grey or garbled. The others are of what the image does not need.
bool corrupt_data(int code) {
  switch (code) {
    case JWRN_ADOBE_XFORM:    // an unknown colour transform code: the usual one is taken
    case JWRN_JFIF_MAJOR:     // a newer JFIF revision
    case JWRN_BOGUS_ICC:      // a damaged colour profile, which is not read
    case JWRN_TOO_MUCH_DATA:  // of the application, not the file
      return false;
    default:
      return true;
  }
}

class JpegRows;

// libjpeg's error manager with the way back to the call that failed.
struct Errors {
  jpeg_error_mgr base;
  jmp_buf jump;
  JpegRows* rows;
};

struct Source {
  jpeg_source_mgr base;
  JpegRows* rows;
};

class JpegRows final : public ImageRows {
 public:
  explicit JpegRows(std::unique_ptr<BitmapFile> file) : stream_(std::move(file)) {
    std::memset(&cinfo_, 0, sizeof cinfo_);
    cinfo_.err = jpeg_std_error(&errors_.base);
    errors_.base.error_exit = on_error;
    errors_.base.emit_message = on_message;
    errors_.rows = this;
    progress_.progress_monitor = on_progress;
    source_.base.init_source = [](j_decompress_ptr) {};
    source_.base.fill_input_buffer = on_fill;
    source_.base.skip_input_data = on_skip;
    source_.base.resync_to_restart = jpeg_resync_to_restart;
    source_.base.term_source = [](j_decompress_ptr) {};
    source_.rows = this;
  }
  ~JpegRows() override {
    if (created_) jpeg_destroy_decompress(&cinfo_);
  }
  JpegRows(const JpegRows&) = delete;
  JpegRows& operator=(const JpegRows&) = delete;

  // Reads the headers, picks the scale and starts decoding (which for a progressive image
  // reads every scan); false with the status set.
  bool start(DecodeSize least) {
    if (setjmp(errors_.jump)) return false;
    jpeg_create_decompress(&cinfo_);
    created_ = true;
    // Beyond this the decoder fails: it has no backing store to spill its buffers to.
    cinfo_.mem->max_memory_to_use = static_cast<long>(kMaxDecoderBytes);
    cinfo_.progress = &progress_;
    cinfo_.src = &source_.base;
    jpeg_read_header(&cinfo_, TRUE);
    if (!check_size()) return false;
    const bool cmyk = cinfo_.jpeg_color_space == JCS_CMYK || cinfo_.jpeg_color_space == JCS_YCCK;
    cinfo_.out_color_space = cmyk ? JCS_CMYK : cinfo_.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The fewest eighths that still give the dots the print needs.
    cinfo_.scale_denom = 8;
    for (cinfo_.scale_num = 1; cinfo_.scale_num < 8; ++cinfo_.scale_num) {
      const auto scaled = [&](JDIMENSION side) {
        return (uint64_t{side} * cinfo_.scale_num + 7) / 8;
      };
      if (scaled(cinfo_.image_width) >= static_cast<uint64_t>(least.width) &&
          scaled(cinfo_.image_height) >= static_cast<uint64_t>(least.height)) {
        break;
      }
    }
    jpeg_start_decompress(&cinfo_);
    width_ = static_cast<int32_t>(cinfo_.output_width);
    height_ = static_cast<int32_t>(cinfo_.output_height);
    cmyk_ = cmyk;
    inverted_ = cinfo_.saw_Adobe_marker;
    row_ = (*cinfo_.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo_), JPOOL_IMAGE,
                                       cinfo_.output_width * cinfo_.output_components, 1);
    return true;
  }

  bool read_row(Rgb* out) override {
    if (status_.failed() || cinfo_.output_scanline >= cinfo_.output_height) return false;
    if (setjmp(errors_.jump)) return false;
    if (jpeg_read_scanlines(&cinfo_, row_, 1) != 1) {
      return fail(ImageFault::kTruncated, decoder_failure("JPEG", "a row did not decode"));
    }
    const JSAMPLE* p = row_[0];
    for (int32_t x = 0; x < width_; ++x) {
      if (cinfo_.output_components == 1) {
        out[x] = Rgb{p[0], p[0], p[0]};
        p += 1;
      } else if (!cmyk_) {
        out[x] = Rgb{p[0], p[1], p[2]};
        p += 3;
      } else {
        // Adobe's CMYK files store the inks inverted: 255 is no ink.
        const unsigned k = inverted_ ? p[3] : 255u - p[3];
        const auto ink = [&](JSAMPLE v) {
          return static_cast<uint8_t>((inverted_ ? v : 255u - v) * k / 255u);
        };
        out[x] = Rgb{ink(p[0]), ink(p[1]), ink(p[2])};
        p += 4;
      }
    }
    return true;
  }

 private:
  bool check_size() { return within_limits(cinfo_.image_width, cinfo_.image_height, &status_); }

  bool fail(ImageFault fault, std::string why) {
    status_.fail(fault, std::move(why));
    return false;
  }

  // Records why libjpeg stopped (the first reason stands) and goes back to the call.
  [[noreturn]] void stop(ImageFault fault, const char* why) {
    if (stream_.failed()) {
      status_.fail(ImageFault::kUnreadable, "a read of the file failed");
    } else if (fault == ImageFault::kTruncated) {
      status_.fail(fault, decoder_failure("JPEG", std::string("libjpeg: ") + why));
    } else {
      status_.fail(fault, why);
    }
    std::longjmp(errors_.jump, 1);
  }

  static JpegRows& of(j_common_ptr cinfo) { return *reinterpret_cast<Errors*>(cinfo->err)->rows; }

  static void on_error(j_common_ptr cinfo) {
    JpegRows& self = of(cinfo);
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    const int code = cinfo->err->msg_code;
    if (code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE) {
      std::snprintf(text, sizeof text,
                    "the JPEG image needs more than the %llu bytes a decoder may take",
                    static_cast<unsigned long long>(kMaxDecoderBytes));
      self.stop(ImageFault::kTooLarge, text);
    }
    self.stop(ImageFault::kTruncated, text);
  }
  static void on_message(j_common_ptr cinfo, int level) {
    if (level < 0 && corrupt_data(cinfo->err->msg_code)) on_error(cinfo);
  }
  static void on_progress(j_common_ptr cinfo) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (decompress->input_scan_number > kMaxJpegScans) {
      char text[128];
      std::snprintf(text, sizeof text,
                    "the progressive JPEG image has more than the %d scans read at most",
                    kMaxJpegScans);
      of(cinfo).stop(ImageFault::kTooLarge, text);
    }
  }

  static boolean on_fill(j_decompress_ptr cinfo) {
    JpegRows& self = *reinterpret_cast<Source*>(cinfo->src)->rows;
    size_t count = 0;
    const uint8_t* bytes = self.stream_.next(&count);
    if (count == 0) {
      if (self.stream_.failed()) ERREXIT(cinfo, JERR_FILE_READ);
      // The file ends early: an end marker in its place, and the warning, which fails.
      static const JOCTET kEnd[2] = {0xFF, JPEG_EOI};
      WARNMS(cinfo, JWRN_JPEG_EOF);
      bytes = kEnd;
      count = 2;
    }
    cinfo->src->next_input_byte = bytes;
    cinfo->src->bytes_in_buffer = count;
    return TRUE;
  }
  static void on_skip(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    const size_t n = static_cast<size_t>(count);
    if (n <= src->bytes_in_buffer) {
      src->next_input_byte += n;
      src->bytes_in_buffer -= n;
      return;
    }
    reinterpret_cast<Source*>(src)->rows->stream_.skip(n - src->bytes_in_buffer);
    src->bytes_in_buffer = 0;
  }

  FileStream stream_;
  jpeg_decompress_struct cinfo_;
  Errors errors_{};
  Source source_{};
  jpeg_progress_mgr progress_{};
  bool created_ = false;
  bool cmyk_ = false;
  bool inverted_ = false;
  JSAMPARRAY row_ = nullptr;  // one output row, in the decoder's own pool
};

}  // namespace

std::unique_ptr<ImageRows> decode_jpeg(std::unique_ptr<BitmapFile> file, DecodeSize least,
                                       ImageStatus* status) {
  auto rows = std::make_unique<JpegRows>(std::move(file));
  if (!rows->start(least)) {
    status->take(rows->status());
    return nullptr;
  }
  return rows;
}

}  // namespace zev::platform
