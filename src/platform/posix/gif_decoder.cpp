// SPDX-License-Identifier: MIT
// GIF through giflib: the first frame only, placed on its logical screen, with its
// transparent colour and the screen around it white. The screen's size is checked before a
// row is decoded; an interlaced frame, whose rows come in four passes, is held whole (one
// byte a dot) while it is read.
#include <gif_lib.h>

#include <algorithm>

#include "platform/posix/image_decoders.h"

namespace zev::platform {
namespace {

std::string gif_words(int code) {
  const char* text = GifErrorString(code);
  return std::string("giflib: ") + (text ? text : "error " + std::to_string(code));
}

class GifRows final : public ImageRows {
 public:
  explicit GifRows(std::unique_ptr<BitmapFile> file) : stream_(std::move(file)) {}
  ~GifRows() override {
    if (gif_) DGifCloseFile(gif_, nullptr);
  }
  GifRows(const GifRows&) = delete;
  GifRows& operator=(const GifRows&) = delete;

  // Reads up to the first frame's descriptor; false with the status set.
  bool start() {
    int error = 0;
    gif_ = DGifOpen(this, on_read, &error);
    if (!gif_) return failed(error);
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
      GifRecordType record = UNDEFINED_RECORD_TYPE;
      if (DGifGetRecordType(gif_, &record) != GIF_OK) return failed(gif_->Error);
      if (record == TERMINATE_RECORD_TYPE) {
        return fail(ImageFault::kTruncated, decoder_failure("GIF", "it holds no image"));
      }
      if (record == IMAGE_DESC_RECORD_TYPE) break;
      if (record != EXTENSION_RECORD_TYPE) continue;
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif_, &code, &block) != GIF_OK) return failed(gif_->Error);
      GraphicsControlBlock control{};
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 &&
          DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
        transparent = control.TransparentColor;
      }
      while (block) {
        if (DGifGetExtensionNext(gif_, &block) != GIF_OK) return failed(gif_->Error);
      }
    }
    if (DGifGetImageDesc(gif_) != GIF_OK) return failed(gif_->Error);
    const GifImageDesc& frame = gif_->Image;
    if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0) {
      return fail(ImageFault::kTruncated, decoder_failure("GIF", "its first frame has no dots"));
    }
    // A screen smaller than its first frame (or of size 0, as some writers leave it) grows
    // to hold it.
    const uint64_t width = std::max<uint64_t>(gif_->SWidth, uint64_t(frame.Left) + frame.Width);
    const uint64_t height = std::max<uint64_t>(gif_->SHeight, uint64_t(frame.Top) + frame.Height);
    if (!within_limits(width, height, &status_)) return false;
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif_->SColorMap;
    if (!colours || colours->ColorCount <= 0) {
      return fail(ImageFault::kTruncated, decoder_failure("GIF", "it has no colour table"));
    }
    // An index past the table, or the transparent one, is paper.
    for (int i = 0; i < 256; ++i) {
      const GifColorType& c = colours->Colors[i < colours->ColorCount ? i : 0];
      palette_[i] = i < colours->ColorCount && i != transparent ? Rgb{c.Red, c.Green, c.Blue}
                                                                : Rgb{255, 255, 255};
    }
    width_ = static_cast<int32_t>(width);
    height_ = static_cast<int32_t>(height);
    left_ = frame.Left, top_ = frame.Top;
    frame_width_ = frame.Width, frame_height_ = frame.Height;
    if (frame.Interlace) {
      const uint64_t bytes = uint64_t(frame.Width) * uint64_t(frame.Height);
      if (bytes > kMaxHeldImageBytes) {
        return fail(ImageFault::kTooLarge,
                    "the GIF image is interlaced, so it is held whole while it is read: " +
                        std::to_string(bytes) + " bytes, more than the " +
                        std::to_string(kMaxHeldImageBytes) + " held at most");
      }
      interlaced_ = true;
    }
    line_.resize(static_cast<size_t>(frame.Width));
    return true;
  }

  bool read_row(Rgb* out) override {
    if (status_.failed() || next_ >= height_) return false;
    const int32_t y = next_++;
    std::fill(out, out + width_, Rgb{255, 255, 255});
    if (y < top_ || y >= top_ + frame_height_) return true;
    const GifPixelType* line;
    if (interlaced_) {
      if (held_.empty() && !read_passes()) return false;
      line = held_.data() + static_cast<size_t>(y - top_) * static_cast<size_t>(frame_width_);
    } else {
      if (DGifGetLine(gif_, line_.data(), frame_width_) != GIF_OK) return failed(gif_->Error);
      line = line_.data();
    }
    for (int32_t x = 0; x < frame_width_; ++x) out[left_ + x] = palette_[line[x]];
    return true;
  }

 private:
  // Interlaced rows come in four passes: every 8th from 0, every 8th from 4, every 4th from
  // 2, every 2nd from 1.
  bool read_passes() {
    held_.resize(static_cast<size_t>(frame_width_) * static_cast<size_t>(frame_height_));
    static constexpr int kStart[] = {0, 4, 2, 1};
    static constexpr int kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
      for (int32_t y = kStart[pass]; y < frame_height_; y += kStep[pass]) {
        GifPixelType* row = held_.data() + static_cast<size_t>(y) * frame_width_;
        if (DGifGetLine(gif_, row, frame_width_) != GIF_OK) return failed(gif_->Error);
      }
    }
    return true;
  }

  bool fail(ImageFault fault, std::string why) {
    status_.fail(fault, std::move(why));
    return false;
  }
  bool failed(int code) {
    if (stream_.failed()) return fail(ImageFault::kUnreadable, "a read of the file failed");
    if (code == D_GIF_ERR_NOT_ENOUGH_MEM) {
      return fail(ImageFault::kTooLarge, "there is not enough memory to decode it");
    }
    return fail(ImageFault::kTruncated, decoder_failure("GIF", gif_words(code)));
  }

  static int on_read(GifFileType* gif, GifByteType* out, int count) {
    auto* self = static_cast<GifRows*>(gif->UserData);
    return static_cast<int>(self->stream_.read(out, static_cast<size_t>(std::max(count, 0))));
  }

  FileStream stream_;
  GifFileType* gif_ = nullptr;
  Rgb palette_[256] = {};
  int32_t left_ = 0, top_ = 0, frame_width_ = 0, frame_height_ = 0;
  bool interlaced_ = false;
  int32_t next_ = 0;
  std::vector<GifPixelType> line_;
  std::vector<GifPixelType> held_;
};

}  // namespace

std::unique_ptr<ImageRows> decode_gif(std::unique_ptr<BitmapFile> file, ImageStatus* status) {
  auto rows = std::make_unique<GifRows>(std::move(file));
  if (!rows->start()) {
    status->take(rows->status());
    return nullptr;
  }
  return rows;
}

}  // namespace zev::platform
