// SPDX-License-Identifier: MIT
// The BMP reader: every layout a Windows BMP file can hold (1, 2, 4, 8, 16, 24 and 32 bits
// per dot; colour tables; uncompressed, bit fields, RLE4 and RLE8; bottom-up and top-down;
// core, info, V2 to V5 headers), checked so that no file can make it read out of bounds.
// Rows are read from the file in blocks when asked for; run-length data is walked once when
// the file opens, to check it and note where each block of rows begins, and then once more
// block by block as the rows are read.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <string>

#include "platform/bitmap.h"
#include "platform/image.h"

namespace zev::platform {
namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
// Headers, bit-field masks and the largest colour table all lie within the first bytes.
constexpr size_t kHeadBytes = 2048;
// About this much of the dot data is read at a time.
constexpr size_t kBlockBytes = size_t{256} << 10;
// The window through which run-length data is walked.
constexpr size_t kWalkWindow = size_t{64} << 10;

enum Compression : uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitFields = 3,
  kAlphaBitFields = 6,  // bit fields with an alpha mask as well (Windows CE)
};

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool known_info_header(uint32_t size) {
  // Info (40), V2 with colour masks (52), V3 with alpha mask (56), V4 (108), V5 (124).
  return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// A masked channel value of a 16- or 32-bit dot, widened from 0..top to 0..255.
uint8_t widen(uint64_t value, uint64_t top) {
  return static_cast<uint8_t>((value * 255 + top / 2) / top);
}

// A file image held in memory.
class MemoryFile final : public BitmapFile {
 public:
  explicit MemoryFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint64_t size() const override { return bytes_.size(); }
  bool read(uint64_t offset, uint8_t* out, size_t count) override {
    if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
    if (count) std::memcpy(out, bytes_.data() + offset, count);
    return true;
  }

 private:
  std::vector<uint8_t> bytes_;
};

// Run-length data, seen through a window of the file that moves forward as it is walked.
class RleData {
 public:
  RleData(BitmapFile& file, uint64_t start, uint64_t size, std::vector<uint8_t>& window)
      : file_(file), start_(start), size_(size), window_(window) {}
  uint64_t size() const { return size_; }
  bool unreadable() const { return unreadable_; }
  // The bytes from data offset at on, at least n of them (*available says how many are at
  // hand); null when the data ends before n bytes or the file cannot be read.
  const uint8_t* view(uint64_t at, size_t n, size_t* available) {
    if (at > size_ || n > size_ - at) return nullptr;
    if (at < window_at_ || at + n > window_at_ + window_size_) {
      window_at_ = at;
      window_size_ = static_cast<size_t>(std::min<uint64_t>(window_.size(), size_ - at));
      if (!file_.read(start_ + at, window_.data(), window_size_)) {
        unreadable_ = true;
        window_size_ = 0;
        return nullptr;
      }
    }
    *available = static_cast<size_t>(window_at_ + window_size_ - at);
    return window_.data() + (at - window_at_);
  }

 private:
  BitmapFile& file_;
  uint64_t start_;
  uint64_t size_;
  std::vector<uint8_t>& window_;
  uint64_t window_at_ = 0;
  size_t window_size_ = 0;
  bool unreadable_ = false;
};

// Where the dots of a walk go: rows first_row .. end_row - 1 (stored order, one index per
// dot, row first_row at the start), or nowhere.
struct RleTarget {
  uint8_t* rows;
  uint64_t first_row;
  uint64_t end_row;
  uint32_t width;
  uint32_t height;
  bool four_bit;
};

enum class RleStop { kRow, kEnd, kBad };

// Walks run-length commands from mark m until its row reaches t.end_row (kRow), the data
// ends well (kEnd: at the end-of-bitmap mark, or at the end of the data once every row has
// begun) or badly (kBad: inside a command, or with rows missing). Dots that the data skips
// keep what they had; runs past the right edge are cut there, and the dots they claim beyond
// it are never walked, so that data past the edge costs time by its bytes only.
// new_row(y_before) is called after each command that moves m to a later row.
template <class NewRow>
RleStop walk_rle(RleData& data, Bitmap::RleMark& m, const RleTarget& t, NewRow&& new_row) {
  // The indices of a run of n dots at m, of which only those inside the image are written.
  auto put = [&](uint32_t n, auto index) {
    if (t.rows && m.y >= t.first_row && m.y < t.height && m.x < t.width) {
      uint8_t* row = t.rows + (m.y - t.first_row) * t.width;
      const uint32_t inside = static_cast<uint32_t>(std::min<uint64_t>(n, t.width - m.x));
      for (uint32_t i = 0; i < inside; ++i) row[m.x + i] = index(i);
    }
    m.x += n;
  };
  while (m.y < t.end_row) {
    size_t available = 0;
    const uint8_t* p = data.view(m.at, 2, &available);
    if (!p) return m.at == data.size() && m.y >= t.height ? RleStop::kEnd : RleStop::kBad;
    // Encoded runs that write nothing (no target, or past the right edge) only move x: they
    // are passed over in one tight loop.
    if (!t.rows || m.x >= t.width) {
      const uint8_t* q = p;
      const uint8_t* end = p + (available & ~size_t{1});
      uint64_t x = m.x;
      while (q < end && q[0] != 0) {
        x += q[0];
        q += 2;
      }
      if (q != p) {
        m.x = x;
        m.at += static_cast<uint64_t>(q - p);
        continue;
      }
    }
    const uint8_t count = p[0], value = p[1];
    m.at += 2;
    if (count > 0) {
      put(count, [&](uint32_t i) -> uint8_t {
        return !t.four_bit ? value : (i % 2 == 0 ? value >> 4 : value & 0x0F);
      });
    } else if (value == 0) {  // end of line
      const uint64_t y = m.y;
      m.x = 0;
      ++m.y;
      new_row(y);
    } else if (value == 1) {  // end of bitmap
      return RleStop::kEnd;
    } else if (value == 2) {  // delta: move right and up
      const uint8_t* d = data.view(m.at, 2, &available);
      if (!d) return RleStop::kBad;
      const uint64_t y = m.y;
      m.x += d[0];
      m.y += d[1];
      m.at += 2;
      if (d[1] != 0) new_row(y);
    } else {  // absolute run of `value` indices, padded to a 16-bit boundary
      const size_t bytes = t.four_bit ? (value + 1u) / 2 : value;
      if (data.size() - m.at < bytes) return RleStop::kBad;
      if (t.rows && m.x < t.width) {
        const uint8_t* run = data.view(m.at, bytes, &available);
        if (!run) return RleStop::kBad;
        put(value, [&](uint32_t i) -> uint8_t {
          return !t.four_bit ? run[i] : (i % 2 == 0 ? run[i / 2] >> 4 : run[i / 2] & 0x0F);
        });
      } else {
        m.x += value;
      }
      m.at += bytes;
      if (bytes % 2 == 1 && m.at < data.size()) ++m.at;
    }
  }
  return RleStop::kRow;
}

}  // namespace

Bitmap::~Bitmap() = default;

std::unique_ptr<Bitmap> Bitmap::twin() const try {
  std::shared_ptr<BitmapFile> file = file_->for_another_reader();
  if (!file) return nullptr;
  std::unique_ptr<Bitmap> other(new Bitmap(*this));
  other->file_ = std::move(file);
  // Its own block (zeroed, from the same memory), and its own window on run-length data;
  // nothing read yet.
  other->block_first_ = 0;
  other->block_rows_ = 0;
  other->read_end_ = INT32_MAX;
  other->failed_ = false;
  return other;
} catch (const std::bad_alloc&) {
  return nullptr;
}

std::unique_ptr<BitmapFile> memory_file(std::vector<uint8_t> bytes) {
  return std::unique_ptr<BitmapFile>(new (std::nothrow) MemoryFile(std::move(bytes)));
}

std::unique_ptr<Bitmap> Bitmap::decode(std::vector<uint8_t> file) {
  std::unique_ptr<BitmapFile> memory = memory_file(std::move(file));
  return memory ? open(std::move(memory)) : nullptr;
}

namespace {

// What a BMP file's headers say, checked against the file's size and the limits.
struct Headers {
  int64_t width = 0;
  int64_t height = 0;
  uint16_t bits = 0;
  uint32_t compression = kRgb;
  bool top_down = false;
  size_t table_at = 0;         // the colour table of indexed layouts
  uint32_t table_entries = 0;  // entries the file holds
  size_t entry_size = 4;       // 3 in core headers
  uint32_t masks[3] = {};      // red, green, blue of 16- and 32-bit dots
  uint64_t pixel_offset = 0;
  uint64_t stride = 0;  // bytes per stored row (uncompressed)
};

// Reads the headers from the file's first bytes (head holds the first min(size, kHeadBytes)
// of them). kNone, or the fault with its reason in *why.
ImageFault read_headers(const uint8_t* p, uint64_t size, Headers& out, std::string* why) {
  auto fail = [why](ImageFault fault, std::string text) {
    if (why) *why = std::move(text);
    return fault;
  };
  if (size < 2 || p[0] != 'B' || p[1] != 'M') {
    return fail(ImageFault::kNotLoadable, "it is not a BMP file");
  }
  if (size < kFileHeaderSize + 4) return fail(ImageFault::kTruncated, "it ends inside its header");
  uint32_t pixel_offset = u32(p + 10);
  const uint32_t header_size = u32(p + kFileHeaderSize);
  const bool core = header_size == kCoreHeaderSize;
  if (!core && !known_info_header(header_size)) {
    return fail(ImageFault::kNotLoadable,
                "it has a header of " + std::to_string(header_size) + " bytes, of no BMP version");
  }
  if (size - kFileHeaderSize < header_size) {
    return fail(ImageFault::kTruncated, "it ends inside its header");
  }
  const uint8_t* h = p + kFileHeaderSize;

  int64_t width, height;
  uint16_t bits;
  uint32_t compression = kRgb, colours_used = 0;
  if (core) {
    width = u16(h + 4);
    height = u16(h + 6);
    bits = u16(h + 10);
  } else {
    width = static_cast<int32_t>(u32(h + 4));
    height = static_cast<int32_t>(u32(h + 8));
    bits = u16(h + 14);
    compression = u32(h + 16);
    colours_used = u32(h + 32);
  }
  const bool top_down = height < 0;
  if (top_down) height = -height;
  if (width <= 0 || height <= 0) {
    return fail(ImageFault::kNotLoadable, "its header gives it no dots (" + std::to_string(width) +
                                              " x " + std::to_string(height) + ")");
  }
  if (ImageStatus limits;
      !within_limits(static_cast<uint64_t>(width), static_cast<uint64_t>(height), &limits)) {
    return fail(limits.fault, limits.message);
  }

  bool layout_known = true;
  switch (compression) {
    case kRgb:
      layout_known = bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
                     bits == 32;
      break;
    case kRle8:
    case kRle4:
      // Run-length data is always stored bottom-up.
      layout_known = bits == (compression == kRle8 ? 8 : 4) && !top_down;
      break;
    case kBitFields:
    case kAlphaBitFields:
      layout_known = bits == 16 || bits == 32;
      break;
    default:  // JPEG, PNG and anything unknown
      layout_known = false;
  }
  if (!layout_known) {
    return fail(ImageFault::kNotLoadable, "its layout (compression " + std::to_string(compression) +
                                              ", " + std::to_string(bits) + " bits per dot" +
                                              (top_down ? ", top-down" : "") +
                                              ") is not one a BMP file holds");
  }
  out.width = width;
  out.height = height;
  out.bits = bits;
  out.compression = compression;
  out.top_down = top_down;

  // Colour masks: inside headers of 52 bytes and more, else right behind the header.
  size_t at = kFileHeaderSize + header_size;
  if (compression == kBitFields || compression == kAlphaBitFields) {
    const uint8_t* masks = h + 40;
    if (header_size < 52) {
      size_t mask_bytes = compression == kAlphaBitFields ? 16 : 12;
      if (size - at < mask_bytes) return fail(ImageFault::kTruncated, "it ends inside its header");
      masks = p + at;
      at += mask_bytes;
    }
    for (int i = 0; i < 3; ++i) out.masks[i] = u32(masks + 4 * i);
  } else if (bits == 16) {
    out.masks[0] = 0x7C00, out.masks[1] = 0x03E0, out.masks[2] = 0x001F;
  } else if (bits == 32) {
    out.masks[0] = 0xFF0000, out.masks[1] = 0xFF00, out.masks[2] = 0xFF;
  }

  // A zero pixel offset is taken to mean "right behind the tables"; an offset inside the
  // headers or past the end is a lie.
  const std::string lying_offset = "its header puts the dots inside the headers";
  if (bits <= 8) {
    uint32_t full = 1u << bits;
    uint32_t entries = (colours_used == 0 || colours_used > full) ? full : colours_used;
    out.entry_size = core ? 3 : 4;
    if (pixel_offset != 0) {
      if (pixel_offset < at) return fail(ImageFault::kNotLoadable, lying_offset);
      // The colour table ends where the dots begin, even when the header promises more.
      size_t room = (pixel_offset - at) / out.entry_size;
      if (room < entries) entries = static_cast<uint32_t>(room);
    }
    if (entries == 0) return fail(ImageFault::kNotLoadable, "it has no colour table");
    if ((size - at) / out.entry_size < entries) {
      return fail(ImageFault::kTruncated, "it ends inside its colour table");
    }
    out.table_at = at;
    out.table_entries = entries;
    if (pixel_offset == 0) pixel_offset = static_cast<uint32_t>(at + entries * out.entry_size);
  } else if (pixel_offset == 0) {
    pixel_offset = static_cast<uint32_t>(at);
  } else if (pixel_offset < at) {
    return fail(ImageFault::kNotLoadable, lying_offset);
  }
  if (pixel_offset > size) return fail(ImageFault::kTruncated, "it ends before its dots begin");
  out.pixel_offset = pixel_offset;

  if (compression != kRle8 && compression != kRle4) {
    // Uncompressed rows are padded to 32 bits; the last row's padding may be missing.
    const uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    const uint64_t last_row = (static_cast<uint64_t>(width) * bits + 7) / 8;
    if (size - pixel_offset < stride * static_cast<uint64_t>(height - 1) + last_row) {
      return fail(ImageFault::kTruncated, "it ends before its last row of dots");
    }
    out.stride = stride;
  }
  return ImageFault::kNone;
}

// The file's first bytes, as many as the headers can take up; false when they do not read.
bool read_head(BitmapFile& file, uint8_t (&head)[kHeadBytes]) {
  return file.read(0, head, static_cast<size_t>(std::min<uint64_t>(file.size(), kHeadBytes)));
}

}  // namespace

std::unique_ptr<Bitmap> Bitmap::open(std::unique_ptr<BitmapFile> file,
                                     std::pmr::memory_resource* memory) try {
  if (!file) return nullptr;
  uint8_t head[kHeadBytes] = {};
  Headers headers;
  if (!read_head(*file, head) ||
      read_headers(head, file->size(), headers, nullptr) != ImageFault::kNone) {
    return nullptr;
  }
  const uint16_t bits = headers.bits;
  std::unique_ptr<Bitmap> image(new Bitmap(memory ? memory : std::pmr::get_default_resource()));
  image->width_ = static_cast<int32_t>(headers.width);
  image->height_ = static_cast<int32_t>(headers.height);
  image->bits_ = bits;
  image->top_down_ = headers.top_down;
  image->run_length_ = headers.compression == kRle8 || headers.compression == kRle4;
  std::copy(std::begin(headers.masks), std::end(headers.masks), image->masks_);
  if (bits <= 8) {
    image->palette_.assign(size_t{1} << bits, Rgb{});  // indices past the table read as black
    for (uint32_t i = 0; i < headers.table_entries; ++i) {
      const uint8_t* e = head + headers.table_at + i * headers.entry_size;
      image->palette_[i] = Rgb{e[2], e[1], e[0]};
    }
  }
  image->pixel_offset_ = headers.pixel_offset;

  if (bits == 16 || bits == 32) {
    for (int c = 0; c < 3; ++c) {
      const uint32_t mask = image->masks_[c];
      if (mask == 0) continue;
      image->shifts_[c] = std::countr_zero(mask);
      const uint64_t top = mask >> image->shifts_[c];
      if (top > 0xFFFF) continue;  // widened dot by dot
      image->channel_tables_[c].resize(top + 1);
      for (uint64_t v = 0; v <= top; ++v) image->channel_tables_[c][v] = widen(v, top);
    }
  }
  if (bits == 1 && !image->run_length_) {
    image->layout_ = Layout::kBits1;
  } else if (bits == 24) {
    image->layout_ = Layout::kBgr24;
  } else if (bits == 32 && image->masks_[0] == 0xFF0000 && image->masks_[1] == 0xFF00 &&
             image->masks_[2] == 0xFF) {
    image->layout_ = Layout::kBgrx32;
  }

  image->stride_ =
      image->run_length_ ? static_cast<size_t>(headers.width) : static_cast<size_t>(headers.stride);
  image->rows_per_block_ =
      std::clamp<int64_t>(static_cast<int64_t>(kBlockBytes / image->stride_), 1, headers.height);
  image->block_.bytes.resize(static_cast<size_t>(image->rows_per_block_) * image->stride_);
  image->file_ = std::move(file);
  if (image->run_length_ && !image->check_run_lengths()) return nullptr;
  return image;
} catch (const std::bad_alloc&) {
  return nullptr;
}

// Walks the whole run-length data once: it must end well, and the walk's state where each
// block of rows begins is kept, so that any block can later be expanded on its own.
bool Bitmap::check_run_lengths() {
  walk_buffer_.resize(kWalkWindow);
  const int64_t blocks = (height_ + rows_per_block_ - 1) / rows_per_block_;
  marks_.assign(static_cast<size_t>(blocks), RleMark{0, 0, 0, true});
  marks_[0].ended = false;
  RleData data(*file_, pixel_offset_, file_->size() - pixel_offset_, walk_buffer_);
  const RleTarget target{
      nullptr,   0, UINT64_MAX, static_cast<uint32_t>(width_), static_cast<uint32_t>(height_),
      bits_ == 4};
  const uint64_t block_rows = static_cast<uint64_t>(rows_per_block_);
  RleMark m;
  RleStop stop = walk_rle(data, m, target, [&](uint64_t before) {
    for (uint64_t k = before / block_rows + 1; k < marks_.size() && k * block_rows <= m.y; ++k) {
      marks_[k] = m;
    }
  });
  return stop == RleStop::kEnd && !data.unreadable();
}

// Brings the block that holds stored row `stored` into block_: rows towards the image's
// bottom with it, as rows are asked for from the top.
void Bitmap::load_block(int64_t stored) {
  if (run_length_) {
    const int64_t k = stored / rows_per_block_;
    block_first_ = k * rows_per_block_;
    block_rows_ = std::min(rows_per_block_, height_ - block_first_);
    std::fill(block_.bytes.begin(), block_.bytes.end(), 0);  // skipped dots keep index 0
    RleMark m = marks_[static_cast<size_t>(k)];
    if (m.ended) return;
    RleData data(*file_, pixel_offset_, file_->size() - pixel_offset_, walk_buffer_);
    const RleTarget target{block_.bytes.data(),
                           static_cast<uint64_t>(block_first_),
                           static_cast<uint64_t>(block_first_ + block_rows_),
                           static_cast<uint32_t>(width_),
                           static_cast<uint32_t>(height_),
                           bits_ == 4};
    walk_rle(data, m, target, [](uint64_t) {});
    if (data.unreadable()) failed_ = true;
    return;
  }
  // The block holds the row asked for and those below it, up to the end of what is read.
  const int64_t y = top_down_ ? stored : height_ - 1 - stored;
  const int64_t rows =
      y < read_end_ ? std::min<int64_t>(rows_per_block_, read_end_ - y) : rows_per_block_;
  block_first_ = top_down_ ? stored : std::max<int64_t>(0, stored - rows + 1);
  block_rows_ = std::min(rows, height_ - block_first_);
  const uint64_t offset = pixel_offset_ + static_cast<uint64_t>(block_first_) * stride_;
  // The last row's padding may be missing from the file; only the block's own rows are
  // cleared (the buffer past a short block is never handed out).
  const size_t whole = static_cast<size_t>(block_rows_) * stride_;
  const size_t count = static_cast<size_t>(std::min<uint64_t>(whole, file_->size() - offset));
  uint8_t* block = block_.bytes.data();
  std::fill(block + count, block + whole, 0);
  if (!file_->read(offset, block, count)) {
    failed_ = true;
    std::fill(block, block + whole, 0);
  }
}

const uint8_t* Bitmap::stored_rows(int32_t y, int32_t wanted, int32_t* count, ptrdiff_t* step) {
  const int64_t stored = top_down_ ? y : height_ - 1 - y;
  if (block_rows_ == 0 || stored < block_first_ || stored >= block_first_ + block_rows_) {
    load_block(stored);
  }
  // Going down the image goes up the stored rows of a top-down file, down those of others.
  const int64_t at_hand =
      top_down_ ? block_first_ + block_rows_ - stored : stored - block_first_ + 1;
  *count = static_cast<int32_t>(std::min<int64_t>(std::max(wanted, 1), at_hand));
  *step = top_down_ ? static_cast<ptrdiff_t>(stride_) : -static_cast<ptrdiff_t>(stride_);
  return block_.bytes.data() + static_cast<size_t>(stored - block_first_) * stride_;
}

const uint8_t* Bitmap::stored_row(int32_t y) {
  int32_t count = 0;
  ptrdiff_t step = 0;
  return stored_rows(y, 1, &count, &step);
}

void Bitmap::read_row(int32_t y, Rgb* out) {
  const uint32_t w = static_cast<uint32_t>(width_);
  const uint8_t* row = stored_row(y);
  if (run_length_) {
    for (uint32_t x = 0; x < w; ++x) out[x] = palette_[row[x]];
    return;
  }
  // A 16- or 32-bit dot's channel c.
  auto channel = [&](uint32_t dot, int c) -> uint8_t {
    const uint32_t value = (dot & masks_[c]) >> shifts_[c];
    if (!channel_tables_[c].empty()) return channel_tables_[c][value];
    return masks_[c] == 0 ? 0 : widen(value, masks_[c] >> shifts_[c]);
  };
  switch (bits_) {
    case 1:
    case 2:
    case 4: {
      // Dots are packed from the most significant bits of each byte.
      const uint32_t per_byte = 8u / bits_, mask = (1u << bits_) - 1;
      for (uint32_t x = 0; x < w; ++row) {
        const uint32_t byte = *row;
        for (uint32_t k = 1; k <= per_byte && x < w; ++k, ++x) {
          out[x] = palette_[(byte >> (8 - bits_ * k)) & mask];
        }
      }
      break;
    }
    case 8:
      for (uint32_t x = 0; x < w; ++x) out[x] = palette_[row[x]];
      break;
    case 16:
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t dot = u16(row + 2 * x);
        out[x] = Rgb{channel(dot, 0), channel(dot, 1), channel(dot, 2)};
      }
      break;
    case 24:
      for (uint32_t x = 0; x < w; ++x, row += 3) out[x] = Rgb{row[2], row[1], row[0]};
      break;
    case 32:
      if (layout_ == Layout::kBgrx32) {
        for (uint32_t x = 0; x < w; ++x, row += 4) out[x] = Rgb{row[2], row[1], row[0]};
      } else {
        for (uint32_t x = 0; x < w; ++x) {
          const uint32_t dot = u32(row + 4 * x);
          out[x] = Rgb{channel(dot, 0), channel(dot, 1), channel(dot, 2)};
        }
      }
      break;
  }
}

bool utf16_to_utf8(const char16_t* text, std::string* out) {
  out->clear();
  for (size_t i = 0; text[i] != 0; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      uint32_t low = text[i + 1];
      if (low < 0xDC00 || low > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out->push_back(static_cast<char>(0xC0 | c >> 6));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | c >> 12));
      out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | c >> 18));
      out->push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return true;
}

std::unique_ptr<Bitmap> open_bmp(std::unique_ptr<BitmapFile> file, ImageStatus* status,
                                 std::pmr::memory_resource* memory) try {
  ImageStatus ignored;
  ImageStatus& out = status ? *status : ignored;
  if (!file) {
    out.fail(ImageFault::kMissing, "no such file");
    return nullptr;
  }
  if (file->size() > kMaxBitmapFileBytes) {
    out.fail(ImageFault::kTooLarge, "the file has " + std::to_string(file->size()) +
                                        " bytes, more than the " +
                                        std::to_string(kMaxBitmapFileBytes) + " read at most");
    return nullptr;
  }
  // The headers are read here for the reason of a refusal, and again by the reader.
  uint8_t head[kHeadBytes] = {};
  Headers headers;
  std::string why;
  if (!read_head(*file, head)) {
    out.fail(ImageFault::kUnreadable, "a read of the file failed");
    return nullptr;
  }
  if (const ImageFault fault = read_headers(head, file->size(), headers, &why);
      fault != ImageFault::kNone) {
    out.fail(fault, "the BMP file does not load: " + why);
    return nullptr;
  }
  std::unique_ptr<Bitmap> image = Bitmap::open(std::move(file), memory);
  // Past good headers, only the walk through run-length data refuses a file.
  if (!image) {
    out.fail(ImageFault::kTruncated,
             "the BMP file does not load: its run-length data ends before its last row");
  }
  return image;
} catch (const std::bad_alloc&) {
  if (status) status->fail(ImageFault::kTooLarge, "there is not enough memory to read it");
  return nullptr;
}

std::unique_ptr<Bitmap> load_bitmap(const char16_t* path, ImageStatus* status,
                                    std::pmr::memory_resource* memory) {
  return open_bmp(open_bitmap_file(path, status), status, memory);
}

std::unique_ptr<Bitmap> load_bitmap(const char16_t* path) { return load_bitmap(path, nullptr); }

}  // namespace zev::platform
