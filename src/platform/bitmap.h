// SPDX-License-Identifier: MIT
// Loading BMP files and scaling them: the stand-in for the graphics services that bitmap
// printing needs. It decodes every Windows BMP layout itself and knows nothing of printers.
// Images stream: their rows are read from the file a few at a time as they are needed, so
// that neither the file nor the image is ever held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <string>
#include <vector>

namespace zev::platform {

class HelperThread;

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

// Memory kept for the buffers of one image after another (the printing part keeps one, as
// it keeps the helper thread): a buffer freed is kept, and the next request of the same size
// takes it, so that printing the next image of a like size faults no fresh pages in. At most
// kKeptBytes are kept: a larger buffer goes back to the system when freed, and the oldest
// kept ones go back when newer ones would pass the bound; all of them go when it is
// destroyed. Safe to use from two threads.
class KeptMemory final : public std::pmr::memory_resource {
 public:
  static constexpr size_t kKeptBytes = size_t{4} << 20;

  KeptMemory() = default;
  ~KeptMemory() override;
  KeptMemory(const KeptMemory&) = delete;
  KeptMemory& operator=(const KeptMemory&) = delete;
  // The bytes kept now, and how many requests were met from them so far.
  size_t kept_bytes() const;
  uint64_t reused() const;

 private:
  void* do_allocate(size_t bytes, size_t alignment) override;
  void do_deallocate(void* at, size_t bytes, size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  struct Block {
    void* at;
    size_t bytes;
    size_t alignment;
  };
  mutable std::mutex mutex_;
  std::vector<Block> kept_;  // the oldest first
  size_t kept_bytes_ = 0;
  uint64_t reused_ = 0;
};

struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
};

// A file opened for reading an image from it, at any offset: the operating system's part of
// loading a bitmap. It is held by a shared pointer, so that a second reader can share it.
class BitmapFile : public std::enable_shared_from_this<BitmapFile> {
 public:
  virtual ~BitmapFile() = default;
  virtual uint64_t size() const = 0;
  // Reads count bytes at offset into out; false when they could not all be read.
  virtual bool read(uint64_t offset, uint8_t* out, size_t count) = 0;
  // The file for a reader on another thread, reading at other offsets at the same time: this
  // one where reads may come from two threads at once (a file read with pread, one in memory),
  // a second opening of it where each reader needs its own; null for a file that is made as
  // it is read, in order, or that cannot be opened twice.
  virtual std::shared_ptr<BitmapFile> for_another_reader() { return shared_from_this(); }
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
  // Its block of rows comes from memory (the heap when null), and so does a twin's.
  static std::unique_ptr<Bitmap> open(std::unique_ptr<BitmapFile> file,
                                      std::pmr::memory_resource* memory = nullptr);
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
  // Rows from end on (0 is the top row) are not read ahead with rows before it, so that a
  // reader of one part of the image reads no further than that part (run-length data keeps
  // its blocks); any row can still be asked for. height() until set.
  void read_up_to(int32_t end) { read_end_ = end; }
  // True once a row could not be read from the file (it changed or failed after opening);
  // such rows read as zero bytes.
  bool failed() const { return failed_; }
  // A second reader of the same file, with its own block of rows, for another thread to read
  // other rows with; null when the file is read in order only, or memory is short.
  std::unique_ptr<Bitmap> twin() const;
  // How many bytes of dot data the image holds as stored (indices, for run-length data).
  uint64_t stored_bytes() const { return static_cast<uint64_t>(stride_) * height_; }

  // Where a walk through run-length data stands: the offset of its next command in the
  // data, and the dot that comes next (y counts stored rows, from the bottom).
  struct RleMark {
    uint64_t at = 0;
    uint64_t x = 0;
    uint64_t y = 0;
    bool ended = false;  // the data ended before this point: nothing more is written
  };

 private:
  // The block of stored rows; a copy of it is a block of its own, zeroed, from the same memory.
  struct RowBlock {
    explicit RowBlock(std::pmr::memory_resource* memory) : bytes(memory) {}
    RowBlock(const RowBlock& other) : bytes(other.bytes.size(), 0, other.bytes.get_allocator()) {}
    RowBlock& operator=(const RowBlock&) = delete;
    std::pmr::vector<uint8_t> bytes;
  };

  explicit Bitmap(std::pmr::memory_resource* memory) : block_(memory) {}
  Bitmap(const Bitmap&) = default;
  bool check_run_lengths();
  void load_block(int64_t stored);

  std::shared_ptr<BitmapFile> file_;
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
  RowBlock block_;
  int64_t block_first_ = 0;
  int64_t block_rows_ = 0;
  int64_t rows_per_block_ = 1;
  int32_t read_end_ = INT32_MAX;      // see read_up_to
  std::vector<RleMark> marks_;        // run-length data: the walk's state where each block begins
  std::vector<uint8_t> walk_buffer_;  // the window that run-length data is walked through
  bool failed_ = false;
};

// Loads a BMP file by its UTF-16 path (through open_bitmap_file). Null for a path or file
// that does not open, a file larger than kMaxBitmapFileBytes, or contents that do not decode.
std::unique_ptr<Bitmap> load_bitmap(const char16_t* path);

// Converts zero-terminated UTF-16 into UTF-8; false on an unpaired surrogate.
bool utf16_to_utf8(const char16_t* text, std::string* out);

// How a scaled image shares its work with a helper thread.
struct ScaleSharing {
  uint64_t from_bytes = uint64_t{4} << 20;  // the least size of a source that is shared
  // The calling thread waits for the helper's stripes rather than taking one that the helper
  // has not begun when its rows are wanted (tests, so that the helper surely makes them).
  bool leave_stripes_to_helper = false;
};

// The image scaled to width x height, handed out one row at a time from the top. The filter
// is area averaging: each output dot is the mean colour of the source area it covers, with
// partly covered source dots weighted by the covered fraction, rounded down. Shrinking a
// large logo to the printer's width so keeps lines and strokes thinner than the scale step
// as grey that the threshold still turns black, where dropping dots would lose them. At its
// own size the image is copied dot for dot. Each source row is read once, and only sums as
// wide as one source row and one output row are held.
//
// A large source is shared with a helper thread when one is given: the output rows fall into
// stripes of about kStripeBytes of source rows each, the calling thread scales every other
// stripe as its rows are asked for, and the helper, with its own reader of the file, the
// stripes between, a stripe or two ahead; the rows are the same either way. Every buffer
// comes from memory (the heap when null).
class ScaledImage {
 public:
  // The source rows of one stripe, in bytes, about.
  static constexpr uint64_t kStripeBytes = uint64_t{1} << 20;

  // Makes every buffer it needs, and sets the helper to work for a source as large as sharing
  // says (of two stripes at least, from a file that can be read so); with a width or height of
  // 0 there are no rows and nothing is held.
  ScaledImage(Bitmap& source, int32_t width, int32_t height, HelperThread* helper = nullptr,
              ScaleSharing sharing = {}, std::pmr::memory_resource* memory = nullptr);
  // Stops the helper's share, if it has one, and waits for it.
  ~ScaledImage();
  ScaledImage(const ScaledImage&) = delete;
  ScaledImage& operator=(const ScaledImage&) = delete;

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  // The next row's colours (width() of them), valid until the next call; null after the
  // last row.
  const Rgb* next_row();
  // True once a source row of a row handed out could not be read (see Bitmap::failed).
  bool failed() const { return helper_failed_ || source_.failed(); }
  // Whether a second thread shares the work.
  bool shared() const { return helper_ != nullptr; }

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
  struct Helper;
  struct Slot;

  // The next output row scaled on this thread, and where the next one starts.
  const Rgb* scale_next();
  void start_at(int32_t row);
  // Output rows first .. end - 1 come next, from first on (unless they go on from the row
  // before), with no source row read ahead past those that they cover.
  void begin_stripe(int32_t first, int32_t end);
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
  std::pmr::vector<Span> columns_;
  std::pmr::vector<Rgb> source_row_;   // a row read as colours (kOther layouts)
  std::pmr::vector<uint32_t> sums_;    // per source dot and channel: weighted sum down the rows
  std::pmr::vector<uint32_t> carry_;   // the same for the next output row, of the row both share
  int64_t carried_row_ = -1;           // the source row that carry_ holds, or -1
  uint64_t summed_weight_ = 0;         // weight in sums_ (and counts) not yet added across
  std::pmr::vector<uint16_t> counts_;  // fully covered rows, added unweighted (bytes layouts)
  std::pmr::vector<uint64_t> bit_counts_;  // the same for 1-bit rows: eight byte counters a word
  std::pmr::vector<uint8_t> bits_;         // a 1-bit row spread to one byte per dot
  uint32_t counted_rows_ = 0;
  std::pmr::vector<uint64_t> totals_;  // per output dot and channel (or ones of 1-bit images)
  uint64_t inverse_total_ = 0;         // see next_row
  std::pmr::vector<Rgb> out_;
  // With a helper: the stripes' length in rows, the next row to hand out, the helper's slot
  // of the stripe handed out now (null for one of this thread's), and whether a row of the
  // helper's that was handed out had a source row that could not be read.
  std::unique_ptr<Helper> helper_;
  int32_t stripe_rows_ = 0;
  int32_t handed_out_ = 0;
  Slot* helper_slot_ = nullptr;
  bool helper_failed_ = false;
};

}  // namespace zev::platform
