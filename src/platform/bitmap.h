// SPDX-License-Identifier: MIT
// Loading BMP files and scaling them: the stand-in for the graphics services that bitmap
// printing needs. It decodes every Windows BMP layout itself and knows nothing of printers.
// Images stream: their rows are read from the file a few at a time as they are needed, so
// that neither the file nor the image is ever held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zev::platform {

// The largest image read, in dots: 2^28, about 268 million (a 48-megapixel photograph five
// times over), and at most 65536 dots across. Images stream, so memory does not set these:
// the time that reading and scaling take does (a few bytes of run-length data can claim any
// size), and the sums across a source row that the scaler keeps. Larger images load as
// nothing.
constexpr uint64_t kMaxBitmapDots = uint64_t{1} << 28;
constexpr int32_t kMaxBitmapWidth = 65536;
// The largest file read: enough for the largest image at 32 bits per dot, plus headers and
// colour table with room to spare. It bounds the time a file of run-length data can cost.
constexpr uint64_t kMaxBitmapFileBytes = kMaxBitmapDots * 4 + (uint64_t{1} << 20);

struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
};

// A file opened for reading an image from it, at any offset: the operating system's part of
// loading a bitmap.
class BitmapFile {
 public:
  virtual ~BitmapFile() = default;
  virtual uint64_t size() const = 0;
  // Reads count bytes at offset into out; false when they could not all be read.
  virtual bool read(uint64_t offset, uint8_t* out, size_t count) = 0;
};

struct ImageStatus;

// Opens a file by its UTF-16 path for reading (one per operating system, beside its port).
// Null for a null, empty or unconvertible path, a missing or unreadable file, and anything
// but a regular file, with the reason in *status where given; it never waits on a FIFO or a
// device.
std::unique_ptr<BitmapFile> open_bitmap_file(const char16_t* path, ImageStatus* status = nullptr);

// A BMP image, read from its file a block of rows at a time as rows are asked for. Only
// the headers, the colour table and one block of rows (about 256 KiB, or one row when rows
// are longer) are held; run-length data also keeps where each block's data starts.
class Bitmap {
 public:
  // How the dots of a stored row are laid out, for the scaler's fast paths.
  enum class Layout {
    kBits1,   // one bit per dot, the leftmost in the top bit: colour(0) or colour(1)
    kBgr24,   // blue, green, red bytes
    kBgrx32,  // blue, green, red and an unused byte
    kOther,   // every other layout: read as colours
  };

  // Reads the headers and checks the whole file's structure (for run-length data, every
  // command); null when it is not a BMP this reader accepts (truncated, inconsistent sizes,
  // unknown layout, beyond kMaxBitmapDots or kMaxBitmapWidth) or cannot be read.
  static std::unique_ptr<Bitmap> open(std::unique_ptr<BitmapFile> file);
  // The same for a file image in memory.
  static std::unique_ptr<Bitmap> decode(std::vector<uint8_t> file);
  ~Bitmap();

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  Layout layout() const { return layout_; }
  const Rgb& colour(uint32_t index) const { return palette_[index]; }
  // Row y (0 is the top row) as stored, valid until the next call; kOther layouts are to be
  // read with read_row.
  const uint8_t* stored_row(int32_t y);
  // Rows y, y + 1, ... as stored, as many as are at hand together (at least 1, at most
  // wanted; *count says how many): row y + i starts at the result + i * *step. Valid until
  // the next call.
  const uint8_t* stored_rows(int32_t y, int32_t wanted, int32_t* count, ptrdiff_t* step);
  // Writes the colours of row y into out[0 .. width()).
  void read_row(int32_t y, Rgb* out);
  // True once a row could not be read from the file (it changed or failed after opening);
  // such rows read as zero bytes.
  bool failed() const { return failed_; }

  // Where a walk through run-length data stands: the offset of its next command in the
  // data, and the dot that comes next (y counts stored rows, from the bottom).
  struct RleMark {
    uint64_t at = 0;
    uint64_t x = 0;
    uint64_t y = 0;
    bool ended = false;  // the data ended before this point: nothing more is written
  };

 private:
  Bitmap() = default;
  bool check_run_lengths();
  void load_block(int64_t stored);

  std::unique_ptr<BitmapFile> file_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  uint16_t bits_ = 0;        // bits per dot as stored
  bool top_down_ = false;    // the first stored row is the top one
  bool run_length_ = false;  // RLE8 or RLE4 data, expanded to one index per dot
  Layout layout_ = Layout::kOther;
  uint64_t pixel_offset_ = 0;  // where the dot data starts in the file
  size_t stride_ = 0;          // bytes per row in the block (as stored, or width_ indices)
  std::vector<Rgb> palette_;   // at least 2^bits entries for indexed layouts
  uint32_t masks_[3] = {};     // red, green, blue bit fields of 16- and 32-bit dots
  int shifts_[3] = {};         // the lowest bit of each field
  // Per channel of 16- and 32-bit dots, its widened value for each masked value when the
  // field spans at most 16 bits.
  std::vector<uint8_t> channel_tables_[3];
  // The block of stored rows at hand: rows block_first_ .. block_first_ + block_rows_ - 1.
  std::vector<uint8_t> block_;
  int64_t block_first_ = 0;
  int64_t block_rows_ = 0;
  int64_t rows_per_block_ = 1;
  std::vector<RleMark> marks_;        // run-length data: the walk's state where each block begins
  std::vector<uint8_t> walk_buffer_;  // the window that run-length data is walked through
  bool failed_ = false;
};

// Loads a BMP file by its UTF-16 path (through open_bitmap_file). Null for a path or file
// that does not open, a file larger than kMaxBitmapFileBytes, or contents that do not decode.
std::unique_ptr<Bitmap> load_bitmap(const char16_t* path);

// Converts zero-terminated UTF-16 into UTF-8; false on an unpaired surrogate.
bool utf16_to_utf8(const char16_t* text, std::string* out);

// The image scaled to width x height, handed out one row at a time from the top. The filter
// is area averaging: each output dot is the mean colour of the source area it covers, with
// partly covered source dots weighted by the covered fraction, rounded down. Shrinking a
// large logo to the printer's width so keeps lines and strokes thinner than the scale step
// as grey that the threshold still turns black, where dropping dots would lose them. At its
// own size the image is copied dot for dot. Each source row is read once, and only sums as
// wide as one source row and one output row are held.
class ScaledImage {
 public:
  // Makes every buffer it needs; with a width or height of 0 there are no rows and nothing
  // is held.
  ScaledImage(Bitmap& source, int32_t width, int32_t height);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  // The next row's colours (width() of them), valid until the next call; null after the
  // last row.
  const Rgb* next_row();
  // True when a source row could not be read (see Bitmap::failed).
  bool failed() const { return source_.failed(); }

 public:
  // The source columns that one output column covers: the first and last in part (their
  // weights), those between in full.
  struct Span {
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t first_weight = 0;
    uint32_t last_weight = 0;
  };

 private:
  void make_room(uint64_t weight, uint32_t rows);
  void add_row(uint32_t y, uint32_t weight, uint32_t next_weight);
  uint32_t count_rows(uint32_t y, uint32_t most);
  void add_counts();
  void add_across();

  Bitmap& source_;
  int32_t width_;
  int32_t height_;
  int32_t next_ = 0;
  bool identity_ = false;
  uint32_t channels_ = 3;     // sums per source dot: 1 (1-bit), 3 or 4 (stored bytes)
  uint32_t offsets_[3] = {};  // where red, green and blue sit among a dot's sums
  std::vector<Span> columns_;
  std::vector<Rgb> source_row_;       // a row read as colours (kOther layouts)
  std::vector<uint32_t> sums_;        // per source dot and channel: weighted sum down the rows
  std::vector<uint32_t> carry_;       // the same for the next output row, of the row both share
  int64_t carried_row_ = -1;          // the source row that carry_ holds, or -1
  uint64_t summed_weight_ = 0;        // weight in sums_ (and counts) not yet added across
  std::vector<uint16_t> counts_;      // fully covered rows, added unweighted (bytes layouts)
  std::vector<uint64_t> bit_counts_;  // the same for 1-bit rows: eight byte counters a word
  std::vector<uint8_t> bits_;         // a 1-bit row spread to one byte per dot
  uint32_t counted_rows_ = 0;
  std::vector<uint64_t> totals_;  // per output dot and channel (or ones of 1-bit images)
  uint64_t inverse_total_ = 0;    // see next_row
  std::vector<Rgb> out_;
};

}  // namespace zev::platform
