// SPDX-License-Identifier: MIT
// The area-averaging scaler: streams an image out at another size, one row at a time. Sums
// are exact integers, so the order in which they are taken does not change a dot: source
// rows are summed down the column first (rows that an output row covers fully simply added,
// the one or two it covers in part weighted, a row shared by two output rows taken once for
// both), then across to the output columns. 1-bit rows are counted eight dots at a time.
// The loops over every dot are in scaler_kernels (in the best form the processor runs). A
// large source is shared with a helper thread, stripe by stripe.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/bitmap.h"
#include "platform/platform.h"
#include "platform/scaler_kernels.h"

namespace zev::platform {

// Source index s covers [s * T, (s + 1) * T) and output index d covers [d * S, (d + 1) * S)
// on a common axis, S and T being the source and output sizes. The weight of s in d is the
// length of their overlap, so the weights of every output index add up to S.
namespace {

struct Cover {
  uint64_t first;
  uint64_t last;
};

Cover cover(uint64_t d, uint64_t source, uint64_t target) {
  return Cover{d * source / target, ((d + 1) * source - 1) / target};
}

uint64_t overlap(uint64_t s, uint64_t d, uint64_t source, uint64_t target) {
  uint64_t lo = std::max(s * target, d * source);
  uint64_t hi = std::min((s + 1) * target, (d + 1) * source);
  return hi - lo;
}

// The sums down the columns hold at most this much weight (times 255 they fit 32 bits);
// only images over 16 million rows tall reach it within one output row.
constexpr uint64_t kMaxSummedWeight = UINT32_MAX / 255;
// Unweighted counts fit 16 bits for 257 rows of bytes, 8 bits for 255 rows of bits.
constexpr uint32_t kMaxCountedRows = 257;
constexpr uint32_t kMaxCountedBitRows = 255;

static_assert(sizeof(Rgb) == 3, "rows of colours are summed as bytes");

// The total's inverse is kept as 2^55 / total rounded down, plus one, so never below the true
// inverse. A sum (at most 255 totals) times it stays under 255 x 2^55 + 255 x total, within
// 64 bits; the quotient it gives is never too small, and too large by less than
// 255 x total / 2^55, under 2^-19 for totals up to kMaxBitmapDots (2^28): at most one too
// large, which the mean puts right, so the means are exact for every image that loads.
constexpr int kInverseShift = 55;
static_assert(255 * kMaxBitmapDots < (uint64_t{1} << kInverseShift),
              "the quotient is at most one too large");

// The most fully covered rows asked of the image at once (and counted up to eight a pass).
constexpr int32_t kRowsAtOnce = 16;

}  // namespace

KeptMemory::~KeptMemory() {
  for (const Block& block : kept_) {
    std::pmr::new_delete_resource()->deallocate(block.at, block.bytes, block.alignment);
  }
}

size_t KeptMemory::kept_bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return kept_bytes_;
}

uint64_t KeptMemory::reused() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reused_;
}

void* KeptMemory::do_allocate(size_t bytes, size_t alignment) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The newest of the size: buffers come and go in the same order from one image to the
    // next.
    for (size_t i = kept_.size(); i-- > 0;) {
      const Block block = kept_[i];
      if (block.bytes != bytes || block.alignment != alignment) continue;
      kept_.erase(kept_.begin() + static_cast<ptrdiff_t>(i));
      kept_bytes_ -= bytes;
      ++reused_;
      return block.at;
    }
  }
  return std::pmr::new_delete_resource()->allocate(bytes, alignment);
}

void KeptMemory::do_deallocate(void* at, size_t bytes, size_t alignment) {
  std::pmr::memory_resource* heap = std::pmr::new_delete_resource();
  std::lock_guard<std::mutex> lock(mutex_);
  if (bytes > kKeptBytes) {
    heap->deallocate(at, bytes, alignment);
    return;
  }
  try {
    kept_.push_back(Block{at, bytes, alignment});
  } catch (const std::bad_alloc&) {
    heap->deallocate(at, bytes, alignment);
    return;
  }
  kept_bytes_ += bytes;
  size_t oldest = 0;
  for (; kept_bytes_ > kKeptBytes; ++oldest) {
    const Block& block = kept_[oldest];
    kept_bytes_ -= block.bytes;
    heap->deallocate(block.at, block.bytes, block.alignment);
  }
  kept_.erase(kept_.begin(), kept_.begin() + static_cast<ptrdiff_t>(oldest));
}

// The helper: its own reader of the file and its own scaler over it. It takes the odd
// stripes that this thread has not come to yet, each into a free one of two slots; this
// thread scales the even stripes, and any odd one that the helper has not taken by the time
// its rows are wanted (a helper that the system is slow to start only takes fewer). A slot is
// free again once its rows have all been handed out.
struct ScaledImage::Slot {
  explicit Slot(std::pmr::memory_resource* memory) : rows(memory) {}
  std::pmr::vector<Rgb> rows;
  int32_t stripe = -1;       // taken: the stripe it holds or is being filled with
  bool ready = false;        // filled
  int32_t failed_from = -1;  // its first row with a source row that could not be read
};

struct ScaledImage::Helper {
  explicit Helper(std::pmr::memory_resource* memory) : slots{Slot(memory), Slot(memory)} {}
  std::unique_ptr<Bitmap> reader;
  std::unique_ptr<ScaledImage> scaler;
  Slot slots[2];
  int32_t stripes = 0;
  int32_t current = -1;     // the stripe whose rows this thread hands out now
  int32_t taken = -1;       // the last stripe the helper took
  bool waited_for = false;  // this thread waits for the odd stripes (Sharing)
  bool stop = false;
  std::mutex mutex;
  std::condition_variable changed;
  HelperThread* thread = nullptr;

  Slot* slot_of(int32_t stripe) {
    for (Slot& slot : slots) {
      if (slot.stripe == stripe) return &slot;
    }
    return nullptr;
  }

  void run(int32_t stripe_rows, int32_t height) {
    const size_t width = static_cast<size_t>(scaler->width());
    for (;;) {
      Slot* slot = nullptr;
      int32_t k = 0;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stop || slot_of(-1) != nullptr; });
        // The next odd stripe past the one handed out now (or that one, when this thread
        // waits for it) and the last one taken.
        k = std::max(current + (waited_for ? 0 : 1), taken + 1);
        if (k % 2 == 0) ++k;
        if (stop || k >= stripes) return;
        slot = slot_of(-1);
        slot->stripe = k;
        slot->ready = false;
        taken = k;
      }
      const int32_t first = k * stripe_rows;
      const int32_t end = std::min(first + stripe_rows, height);
      int32_t failed_from = -1;
      scaler->begin_stripe(first, end);
      for (int32_t y = first; y < end; ++y) {
        const Rgb* row = scaler->scale_next();
        std::copy(row, row + width,
                  slot->rows.begin() + static_cast<ptrdiff_t>((y - first) * width));
        if (failed_from < 0 && reader->failed()) failed_from = y;
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        slot->failed_from = failed_from;
        slot->ready = true;
      }
      changed.notify_all();
    }
  }
};

ScaledImage::ScaledImage(Bitmap& source, int32_t width, int32_t height, HelperThread* helper,
                         ScaleSharing sharing, std::pmr::memory_resource* memory)
    : source_(source),
      width_(width),
      height_(height),
      columns_(memory ? memory : std::pmr::get_default_resource()),
      source_row_(columns_.get_allocator()),
      sums_(columns_.get_allocator()),
      carry_(columns_.get_allocator()),
      counts_(columns_.get_allocator()),
      bit_counts_(columns_.get_allocator()),
      bits_(columns_.get_allocator()),
      totals_(columns_.get_allocator()),
      out_(columns_.get_allocator()) {
  memory = columns_.get_allocator().resource();
  // No rows, nothing to hold: a very wide image may shrink to no row at all, and its
  // source-wide buffers would then be made for nothing.
  if (width <= 0 || height <= 0) return;
  identity_ = width == source.width() && height == source.height();
  const uint64_t sw = static_cast<uint64_t>(source.width());
  const uint64_t tw = static_cast<uint64_t>(width);
  out_.resize(tw);
  if (identity_) return;
  switch (source.layout()) {
    case Bitmap::Layout::kBits1:
      channels_ = 1;
      break;
    case Bitmap::Layout::kBgr24:
    case Bitmap::Layout::kBgrx32:
      channels_ = source.layout() == Bitmap::Layout::kBgr24 ? 3 : 4;
      offsets_[0] = 2, offsets_[1] = 1, offsets_[2] = 0;
      break;
    case Bitmap::Layout::kOther:
      channels_ = 3;
      offsets_[0] = 0, offsets_[1] = 1, offsets_[2] = 2;
      source_row_.resize(sw);
      break;
  }
  // An output column overlaps its first and last source column in part at most; those
  // between lie inside it and weigh their whole length, the output width.
  columns_.resize(tw);
  for (uint64_t d = 0; d < tw; ++d) {
    const Cover c = cover(d, sw, tw);
    columns_[d] = Span{static_cast<uint32_t>(c.first), static_cast<uint32_t>(c.last - c.first + 1),
                       static_cast<uint32_t>(overlap(c.first, d, sw, tw)),
                       static_cast<uint32_t>(overlap(c.last, d, sw, tw))};
  }
  const size_t n = sw * channels_;
  sums_.resize(n);
  carry_.resize(n);
  if (channels_ == 1) {
    bit_counts_.resize((sw + 7) / 8);
    bits_.resize(bit_counts_.size() * 8);
    totals_.resize(tw);
  } else {
    counts_.resize(n);
    totals_.resize(tw * 3);
  }
  inverse_total_ =
      (uint64_t{1} << kInverseShift) / (sw * static_cast<uint64_t>(source.height())) + 1;

  // A second thread for a large source, in stripes of about kStripeBytes of source rows;
  // without its reader, its buffers or its thread the image is scaled on this thread alone.
  const uint64_t bytes = source.stored_bytes();
  if (!helper || bytes < std::max<uint64_t>(sharing.from_bytes, 1)) return;
  const uint64_t th = static_cast<uint64_t>(height);
  const uint64_t rows = std::max<uint64_t>(1, (kStripeBytes * th + bytes - 1) / bytes);
  if (rows >= th) return;
  auto share = std::make_unique<Helper>(memory);
  share->reader = source.twin();
  if (!share->reader) return;
  share->scaler =
      std::make_unique<ScaledImage>(*share->reader, width, height, nullptr, ScaleSharing{}, memory);
  for (Slot& slot : share->slots) slot.rows.resize(static_cast<size_t>(rows * tw));
  share->stripes = static_cast<int32_t>((th + rows - 1) / rows);
  share->thread = helper;
  share->waited_for = sharing.leave_stripes_to_helper;
  stripe_rows_ = static_cast<int32_t>(rows);
  Helper* h = share.get();
  if (!helper->start([h, stripe_rows = stripe_rows_, height] { h->run(stripe_rows, height); })) {
    return;  // no thread to be had: this one scales every row
  }
  helper_ = std::move(share);
}

ScaledImage::~ScaledImage() {
  if (!helper_) return;
  {
    std::lock_guard<std::mutex> lock(helper_->mutex);
    helper_->stop = true;
  }
  helper_->changed.notify_all();
  helper_->thread->wait();
  source_.read_up_to(source_.height());
}

void ScaledImage::start_at(int32_t row) {
  next_ = row;
  carried_row_ = -1;
}

void ScaledImage::begin_stripe(int32_t first, int32_t end) {
  if (next_ != first) start_at(first);
  const uint64_t sh = static_cast<uint64_t>(source_.height());
  source_.read_up_to(
      end >= height_
          ? source_.height()
          : static_cast<int32_t>(
                cover(static_cast<uint64_t>(end - 1), sh, static_cast<uint64_t>(height_)).last +
                1));
}

const Rgb* ScaledImage::next_row() {
  if (!helper_) return scale_next();
  if (handed_out_ >= height_) return nullptr;
  const int32_t y = handed_out_++;
  const int32_t stripe = y / stripe_rows_;
  Helper& h = *helper_;
  if (y % stripe_rows_ == 0) {
    {
      std::unique_lock<std::mutex> lock(h.mutex);
      // The slot whose last row went out with the call before is free again.
      if (Slot* done = h.slot_of(h.current)) done->stripe = -1;
      h.current = stripe;
      h.changed.notify_all();
      if (h.waited_for && stripe % 2 == 1) {
        h.changed.wait(lock, [&] { return h.slot_of(stripe) != nullptr; });
      }
      helper_slot_ = h.slot_of(stripe);
      if (helper_slot_) h.changed.wait(lock, [&] { return helper_slot_->ready; });
    }
    // A stripe of this thread's own goes on from the row before where it can.
    if (!helper_slot_) begin_stripe(y, std::min(y + stripe_rows_, height_));
  }
  if (!helper_slot_) return scale_next();
  if (helper_slot_->failed_from >= 0 && y >= helper_slot_->failed_from) helper_failed_ = true;
  return helper_slot_->rows.data() + static_cast<size_t>(y % stripe_rows_) * out_.size();
}

// Before rows of the given weight in all are added: the counts are added to the sums when
// they could not take the rows, and the sums across when they could not take the weight.
void ScaledImage::make_room(uint64_t weight, uint32_t rows) {
  const uint32_t most = channels_ == 1 ? kMaxCountedBitRows : kMaxCountedRows;
  if (counted_rows_ + rows > most) add_counts();
  if (summed_weight_ + weight > kMaxSummedWeight) {
    add_across();
    std::fill(sums_.begin(), sums_.end(), 0);
    summed_weight_ = 0;
  }
  summed_weight_ += weight;
}

// Adds source row y, which the current output row covers in part, to the sums with its
// weight there, and starts the next output row's sums with its weight in that one
// (next_weight, 0 when it has none).
void ScaledImage::add_row(uint32_t y, uint32_t weight, uint32_t next_weight) {
  make_room(weight, 0);
  const ScalerKernels& kernels = scaler_kernels();
  const uint8_t* values;
  if (channels_ == 1) {
    kernels.spread_bits(bits_.data(), source_.stored_row(static_cast<int32_t>(y)),
                        bit_counts_.size());
    values = bits_.data();
  } else if (source_row_.empty()) {
    values = source_.stored_row(static_cast<int32_t>(y));
  } else {
    source_.read_row(static_cast<int32_t>(y), source_row_.data());
    values = reinterpret_cast<const uint8_t*>(source_row_.data());
  }
  if (next_weight == 0) {
    kernels.weigh(sums_.data(), values, sums_.size(), weight);
  } else {
    kernels.weigh_twice(sums_.data(), carry_.data(), values, sums_.size(), weight, next_weight);
  }
}

// Counts up to `most` fully covered source rows from y on, as many as are at hand together;
// returns how many.
uint32_t ScaledImage::count_rows(uint32_t y, uint32_t most) {
  int32_t n = 1;
  ptrdiff_t step = 0;
  const uint8_t* rows;
  if (source_row_.empty()) {
    rows =
        source_.stored_rows(static_cast<int32_t>(y),
                            static_cast<int32_t>(std::min<uint32_t>(most, kRowsAtOnce)), &n, &step);
  } else {
    source_.read_row(static_cast<int32_t>(y), source_row_.data());
    rows = reinterpret_cast<const uint8_t*>(source_row_.data());
  }
  make_room(uint64_t{static_cast<uint32_t>(n)} * static_cast<uint32_t>(height_),
            static_cast<uint32_t>(n));
  const ScalerKernels& kernels = scaler_kernels();
  if (channels_ == 1) {
    kernels.count_bits(bit_counts_.data(), rows, step, n, bit_counts_.size(), counted_rows_ == 0);
  } else {
    kernels.count(counts_.data(), rows, step, n, counts_.size(), counted_rows_ == 0);
  }
  counted_rows_ += static_cast<uint32_t>(n);
  return static_cast<uint32_t>(n);
}

// Adds the fully covered rows counted so far, each of weight height_, to the sums; the
// next count starts afresh.
void ScaledImage::add_counts() {
  if (counted_rows_ == 0) return;
  const uint32_t w = static_cast<uint32_t>(height_);
  const ScalerKernels& kernels = scaler_kernels();
  if (channels_ == 1) {
    kernels.add_counted_bytes(sums_.data(), reinterpret_cast<const uint8_t*>(bit_counts_.data()),
                              sums_.size(), w);
  } else {
    kernels.add_counted(sums_.data(), counts_.data(), sums_.size(), w);
  }
  counted_rows_ = 0;
}

// Brings the sums up to date with the rows counted, then adds them across to the totals.
// A sum of bytes holds at most 255 times the weight summed, one of bits the weight itself.
void ScaledImage::add_across() {
  add_counts();
  const uint64_t most = (channels_ == 1 ? 1 : 255) * summed_weight_;
  scaler_kernels().add_across[across_index(channels_)](
      columns_.data(), columns_.size(), sums_.data(), static_cast<uint64_t>(width_),
      static_cast<uint32_t>(std::min<uint64_t>(most, UINT32_MAX)), totals_.data());
}

const Rgb* ScaledImage::scale_next() {
  if (next_ >= height_ || width_ <= 0) return nullptr;
  const uint64_t y = static_cast<uint64_t>(next_++);
  if (identity_) {
    source_.read_row(static_cast<int32_t>(y), out_.data());
    return out_.data();
  }
  const uint64_t sh = static_cast<uint64_t>(source_.height());
  const uint64_t th = static_cast<uint64_t>(height_);
  const Cover rows = cover(y, sh, th);
  std::fill(totals_.begin(), totals_.end(), 0);
  const bool carried = carried_row_ == static_cast<int64_t>(rows.first);
  if (carried) {
    sums_.swap(carry_);
    summed_weight_ = overlap(rows.first, y, sh, th);
  } else {
    std::fill(sums_.begin(), sums_.end(), 0);
    summed_weight_ = 0;
  }
  carried_row_ = -1;
  // The rows between the first and the last are covered fully, and so may be those two.
  const uint64_t full_last = overlap(rows.last, y, sh, th) == th ? rows.last : rows.last - 1;
  for (uint64_t s = rows.first + (carried ? 1 : 0); s <= rows.last;) {
    if (s <= full_last && overlap(s, y, sh, th) == th) {
      s += count_rows(static_cast<uint32_t>(s), static_cast<uint32_t>(full_last - s + 1));
      continue;
    }
    // The next output row begins inside this one when it is the last and not fully covered.
    const bool shared = s == rows.last && y + 1 < th && cover(y + 1, sh, th).first == s;
    add_row(static_cast<uint32_t>(s), static_cast<uint32_t>(overlap(s, y, sh, th)),
            shared ? static_cast<uint32_t>(overlap(s, y + 1, sh, th)) : 0);
    if (shared) carried_row_ = static_cast<int64_t>(s);
    ++s;
  }
  add_across();

  // Every output dot's weights add up to source width x source height. The mean is rounded
  // down, toward black, so that a one-dot line halved in width (exactly mid-grey) still
  // prints at the middle threshold. The quotient is taken by a multiplication with the
  // total's inverse, which can only come out one too large (sums are at most 255 totals),
  // and is then put right: exact, and much quicker than dividing.
  const uint64_t total = static_cast<uint64_t>(source_.width()) * sh;
  auto mean = [&](uint64_t sum) {
    uint64_t q = sum * inverse_total_ >> kInverseShift;
    if (q * total > sum) --q;
    return static_cast<uint8_t>(q);
  };
  if (channels_ == 1) {
    // totals_ holds the weight of the dots of colour 1; the rest is of colour 0.
    const Rgb zero = source_.colour(0), one = source_.colour(1);
    const bool grey = zero.r == zero.g && zero.g == zero.b && one.r == one.g && one.g == one.b;
    for (size_t d = 0; d < out_.size(); ++d) {
      const uint64_t ones = totals_[d], zeros = total - ones;
      const uint8_t r = mean(zero.r * zeros + one.r * ones);
      out_[d] =
          grey ? Rgb{r, r, r}
               : Rgb{r, mean(zero.g * zeros + one.g * ones), mean(zero.b * zeros + one.b * ones)};
    }
  } else {
    for (size_t d = 0; d < out_.size(); ++d) {
      const uint64_t* t = totals_.data() + 3 * d;
      out_[d] = Rgb{mean(t[offsets_[0]]), mean(t[offsets_[1]]), mean(t[offsets_[2]])};
    }
  }
  return out_.data();
}

}  // namespace zev::platform
