// SPDX-License-Identifier: MIT
// The image operation: the file opened by its contents (platform/image.h), its rows scaled
// to the print width by the bitmap scaler, dithered, and gathered into the raster commands
// behind an alignment command, which then go out in one write.
#include "print/image.h"

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "platform/image.h"
#include "print/dither.h"
#include "print/printing.h"
#include "print/progress.h"
#include "print/raster.h"
#include "zev.h"

namespace zev {
namespace {

using platform::ImageFault;
using platform::ImageStatus;

int32_t result_of(ImageFault fault) {
  switch (fault) {
    case ImageFault::kNone:
      return ZEV_OK;
    case ImageFault::kMissing:
    case ImageFault::kNotLoadable:
      return ZEV_ERR_BITMAP_LOAD;
    case ImageFault::kUnknownFormat:
      return ZEV_ERR_IMAGE_FORMAT;
    case ImageFault::kTruncated:
      return ZEV_ERR_IMAGE_TRUNCATED;
    case ImageFault::kTooLarge:
      return ZEV_ERR_IMAGE_TOO_LARGE;
    case ImageFault::kUnreadable:
      return ZEV_ERR_IMAGE_UNREADABLE;
  }
  return ZEV_ERR_BITMAP_LOAD;
}

// A failure's result, with its message: what failed and why.
int32_t failure(int32_t result, const char* path, const std::string& why, std::string* message) {
  if (message)
    *message = std::string("the image ") + (path ? path : "(none)") + " does not print: " + why;
  return result;
}

// An image opened for printing at its print size.
struct Plan {
  std::unique_ptr<platform::ImageFile> image;
  int32_t width = 0;
  int32_t height = 0;
};

// Opens the file and sizes the print; 0, or the failure's result with *message set.
int32_t plan(const char* path, int32_t width, Plan& out, std::string* message) {
  if (width < kImageOwnWidth) {
    return failure(ZEV_ERR_ARGUMENT, path,
                   "the width " + std::to_string(width) +
                       " is none of 1 to 384 dots, 0 or -1 (the print's width) or -2 (the "
                       "image's own)",
                   message);
  }
  // 0, -1 and -2 leave the print as wide as the printer prints: so much the decoder must
  // give at least, an image's own width being at most that.
  const int32_t wanted = width > 0 ? std::min(width, kPrintWidth) : kPrintWidth;
  ImageStatus status;
  if (!path || !*path) {
    status.fail(ImageFault::kMissing, "no file name was given");
  } else {
    out.image = platform::ImageFile::open(path, wanted, &status);
  }
  if (!out.image) return failure(result_of(status.fault), path, status.message, message);
  platform::Bitmap& bitmap = out.image->bitmap();
  out.width = width == kImageOwnWidth ? std::min(bitmap.width(), kPrintWidth) : wanted;
  // The height in proportion, rounded to the nearest row, and at least one.
  const uint64_t height = std::max<uint64_t>(
      1, (uint64_t{static_cast<uint32_t>(bitmap.height())} * static_cast<uint32_t>(out.width) * 2 +
          static_cast<uint32_t>(bitmap.width())) /
             (uint64_t{2} * static_cast<uint32_t>(bitmap.width())));
  if (const uint64_t bytes = raster_length(out.width, height); bytes > kMaxRasterBytes) {
    return failure(ZEV_ERR_IMAGE_TOO_LARGE, path,
                   "at " + std::to_string(out.width) + " dots across it is " +
                       std::to_string(height) + " rows long, a raster of " + std::to_string(bytes) +
                       " bytes, more than the " + std::to_string(kMaxRasterBytes) +
                       " printed at most",
                   message);
  }
  out.height = static_cast<int32_t>(height);
  return ZEV_OK;
}

}  // namespace

int32_t check_image(const char* path, int32_t width, std::string* message) {
  Plan opened;
  return plan(path, width, opened, message);
}

int32_t print_image(ByteSink& sink, const char* path, int32_t width, int32_t alignment,
                    int32_t dither, std::string* message) try {
  const std::optional<Dither> how = dither_from_argument(dither);
  if (!how) {
    return failure(ZEV_ERR_ARGUMENT, path, dither_refusal(dither), message);
  }
  Plan p;
  if (const int32_t result = plan(path, width, p, message); result != ZEV_OK) return result;
  const uint32_t row_bytes = raster_row_bytes(p.width);
  const auto rows = static_cast<uint64_t>(p.height);
  std::vector<uint8_t> out(kRasterPrefixSize + raster_length(p.width, rows));
  uint8_t* at = put_raster_prefix(out.data(), alignment);

  platform::Bitmap& bitmap = p.image->bitmap();
  platform::ScaledImage scaled(bitmap, p.width, p.height);
  Ditherer ditherer(p.width, *how);
  for (uint64_t y = 0; y < rows; ++y) {
    // A close from another thread ends the decoding here, not after the last row.
    if (sink.interrupted()) {
      return failure(ZEV_ERR_WRITE, path,
                     "the printer was closed while the image was decoded, so nothing was sent",
                     message);
    }
    sink.progress(y, rows);
    at = put_raster_head_at_row(at, row_bytes, y, rows);
    const platform::Rgb* colours = scaled.next_row();
    if (!colours || scaled.failed()) break;
    ditherer.next_row(colours, at);
    at += row_bytes;
  }
  if (scaled.failed()) {
    const ImageStatus status = p.image->failure();
    return failure(result_of(status.fault), path, status.message, message);
  }
  const uint32_t count = static_cast<uint32_t>(out.size());
  const uint32_t sent = sink.write(out.data(), count, true);
  if (sent < count) {
    return failure(
        ZEV_ERR_WRITE, path,
        "the printer took " + std::to_string(sent) + " of its " + std::to_string(count) + " bytes",
        message);
  }
  sink.progress(rows, rows);
  return ZEV_OK;
} catch (const std::bad_alloc&) {
  return failure(ZEV_ERR_RASTER, path, "there is not enough memory for its raster", message);
}

int32_t Printing::print_image(const char* path, int32_t width, int32_t alignment, int32_t dither,
                              std::string* message) {
  // The raster goes out as one write over the link, which waits for the line to take it.
  class LinkSink final : public ByteSink {
   public:
    LinkSink(Link& link, const ProgressObserver& observer) : link_(link), ticker_(observer) {}
    uint32_t write(const uint8_t* data, uint32_t count, bool drain) override {
      return link_.write(data, count, drain);
    }
    bool interrupted() override { return link_.interrupted(); }
    void progress(uint64_t done, uint64_t total) override { ticker_.tick(done, total); }

   private:
    Link& link_;
    ProgressTicker ticker_;
  } sink(link_, progress_);
  return zev::print_image(sink, path, width, alignment, dither, message);
}

}  // namespace zev
