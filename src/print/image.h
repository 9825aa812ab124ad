// SPDX-License-Identifier: MIT
// Image printing: a PNG, JPEG, GIF or BMP file scaled to the print width by area averaging,
// dithered, and sent as the raster command that bitmaps go out as. The operation writes
// through a sink, so that it needs nothing of the printer but a way to send.
#pragma once

#include <cstdint>
#include <string>

namespace zev {

// Where an operation's bytes go: the printer's link, or a test's capture. write sends count
// bytes and, when drain is set, waits for the line to take them; it returns how many went
// out. interrupted says that the operation is to end now (its printer is being closed from
// another thread); progress is told the rows of the print made, of all of them.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual uint32_t write(const uint8_t* data, uint32_t count, bool drain) = 0;
  virtual bool interrupted() { return false; }
  virtual void progress(uint64_t /*done*/, uint64_t /*total*/) {}
};

// Width arguments besides 1 to 384 dots (and more, which is cut to 384).
constexpr int32_t kImagePrintWidth = 0;  // as wide as the printer prints: 384 dots
constexpr int32_t kImageFullWidth = -1;  // the same, as PrintBitmap says it
constexpr int32_t kImageOwnWidth = -2;   // the image's own width, at most 384

// Prints the image file at `path` (UTF-8), its format told by its contents: scaled to
// `width` dots across (its height in proportion, rounded, at least one row), aligned by
// `alignment` (0 left, 1 centre, 2 right; any other left), dithered as `dither` says (see
// dither_from_argument). The whole raster is made before any of it is sent, so that a file
// that breaks off midway prints nothing. Sends one write: ESC a and the raster commands.
// The sink is asked before each row whether to go on, and told the rows made (the last,
// all of them, once the write went out). Returns 0; 300 when the sink took less, or was
// interrupted (nothing is sent then); 103 for a width below -2 or a dither argument that
// is none; 400 for no path or a missing file, or a BMP that does not load; 401 for no memory
// for the raster; 402 to 405 (see zev.h). On failure *message (when given) says why, in one
// line.
int32_t print_image(ByteSink& sink, const char* path, int32_t width, int32_t alignment,
                    int32_t dither, std::string* message);

// What a job does for each image before it opens the printer: opens the file and checks
// its headers against the limits, decoding no row (a JPEG turned by its orientation is
// decoded). 0, or the result print_image would give for a file that does not open.
int32_t check_image(const char* path, int32_t width, std::string* message);

}  // namespace zev
