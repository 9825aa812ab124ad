// SPDX-License-Identifier: MIT
// What image files say of themselves in their first bytes, read before any decoder sees
// them and the same for every decoder: the size that PNG, GIF and JPEG headers declare, so
// that a file claiming an absurd size is refused before anything is allocated for it, and
// a JPEG's Exif orientation (cameras store a photograph as the sensor saw it and say in an
// APP1 block how it is to be turned), and a PNG's chunks, none of which may claim more than
// the file holds. Every offset is checked against what was read.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/image.h"

namespace zev::platform {
namespace {

constexpr uint8_t kApp1 = 0xE1;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;
// The markers before the image data are few; a file with more is not looked through further.
constexpr int kMostSegments = 64;

// Calls visit(marker, payload offset, payload length) for each segment of a JPEG file up
// to its image data, until visit returns false.
template <class Visit>
void walk_jpeg(BitmapFile& file, Visit&& visit) {
  const uint64_t size = file.size();
  uint64_t at = 2;  // past the start-of-image marker
  for (int segment = 0; segment < kMostSegments; ++segment) {
    uint8_t marker[4];
    if (at > size || size - at < 4 || !file.read(at, marker, 4)) return;
    if (marker[0] != 0xFF) return;
    if (marker[1] == 0xFF) {  // a fill byte before the marker
      ++at;
      continue;
    }
    if (marker[1] == kStartOfScan || marker[1] == kEndOfImage) return;
    const uint16_t length = static_cast<uint16_t>(marker[2] << 8 | marker[3]);
    if (length < 2 || size - at - 4 < length - 2u) return;
    if (!visit(marker[1], at + 4, length - 2u)) return;
    at += 2 + uint64_t{length};
  }
}

class Tiff {
 public:
  Tiff(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool has(size_t at, size_t count) const { return at <= size_ && count <= size_ - at; }
  uint16_t u16(size_t at) const {
    return big_ ? static_cast<uint16_t>(data_[at] << 8 | data_[at + 1])
                : static_cast<uint16_t>(data_[at + 1] << 8 | data_[at]);
  }
  uint32_t u32(size_t at) const {
    const uint32_t a = u16(at), b = u16(at + 2);
    return big_ ? a << 16 | b : b << 16 | a;
  }
  // The orientation in the first directory, or 1.
  int orientation() {
    if (!has(0, 8)) return 1;
    if (std::memcmp(data_, "MM", 2) == 0) {
      big_ = true;
    } else if (std::memcmp(data_, "II", 2) != 0) {
      return 1;
    }
    if (u16(2) != 42) return 1;
    const size_t directory = u32(4);
    if (!has(directory, 2)) return 1;
    const size_t entries = u16(directory);
    for (size_t i = 0; i < entries; ++i) {
      const size_t at = directory + 2 + 12 * i;
      if (!has(at, 12)) return 1;
      if (u16(at) != kOrientationTag) continue;
      const uint16_t value = u16(at + 8);
      return u16(at + 2) == kShortType && value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  bool big_ = false;
};

uint32_t big_endian(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// A PNG file's chunk headers, read through a small window: files of many short chunks cost
// one read a window, not one a chunk.
class ChunkHeaders {
 public:
  explicit ChunkHeaders(BitmapFile& file) : file_(file) {}
  // The 8 bytes at `at` (length and type); false past the end or when a read fails.
  bool read(uint64_t at, uint8_t out[8]) {
    if (at < base_ || at + 8 > base_ + held_) {
      const uint64_t size = file_.size();
      if (at > size || size - at < 8) return false;
      held_ = static_cast<size_t>(std::min<uint64_t>(size - at, sizeof window_));
      base_ = at;
      if (!file_.read(at, window_, held_)) {
        held_ = 0;
        return false;
      }
    }
    std::memcpy(out, window_ + (at - base_), 8);
    return true;
  }

 private:
  BitmapFile& file_;
  uint8_t window_[4096];
  uint64_t base_ = 0;
  size_t held_ = 0;
};

}  // namespace

bool png_chunks_within_limits(BitmapFile& file, ImageStatus* status) {
  const uint64_t size = file.size();
  ChunkHeaders headers(file);
  uint64_t at = 8;  // past the signature
  uint8_t head[8];
  while (headers.read(at, head)) {
    const uint32_t length = big_endian(head, 4);
    const std::string type(reinterpret_cast<const char*>(head + 4), 4);
    // The length, the type, the data and its check sum. Image data that breaks off is the
    // decoder's to find, at the row it breaks in; nothing lies behind it to look at.
    if (uint64_t{length} + 12 > size - at) {
      if (type == "IDAT") break;
      status->fail(ImageFault::kTruncated, "the PNG file ends early: its " + type +
                                               " chunk claims " + std::to_string(length) +
                                               " bytes, more than the file holds");
      return false;
    }
    // An ancillary chunk (its type begins in lower case) is extra data that a decoder may
    // hold whole; image data streams.
    if ((head[4] & 0x20) != 0 && length > kMaxDecoderBytes) {
      status->fail(ImageFault::kTooLarge, "the PNG file's " + type + " chunk has " +
                                              std::to_string(length) + " bytes, more than the " +
                                              std::to_string(kMaxDecoderBytes) + " read at most");
      return false;
    }
    if (type == "IEND") break;
    at += uint64_t{length} + 12;
  }
  return true;
}

int jpeg_orientation(BitmapFile& file) {
  int orientation = 1;
  walk_jpeg(file, [&](uint8_t marker, uint64_t at, uint32_t length) {
    if (marker != kApp1 || length < 6 + 8) return true;
    std::vector<uint8_t> block(length);
    if (!file.read(at, block.data(), block.size())) return false;
    if (std::memcmp(block.data(), "Exif\0\0", 6) != 0) return true;
    orientation = Tiff(block.data() + 6, block.size() - 6).orientation();
    return false;
  });
  return orientation;
}

bool declared_size(ImageFormat format, BitmapFile& file, uint64_t* width, uint64_t* height) {
  uint8_t head[24];
  switch (format) {
    case ImageFormat::kPng:
      // The signature, then the header chunk's length and type, its width and its height.
      if (file.size() < 24 || !file.read(0, head, 24) || std::memcmp(head + 12, "IHDR", 4) != 0) {
        return false;
      }
      *width = big_endian(head + 16, 4);
      *height = big_endian(head + 20, 4);
      return true;
    case ImageFormat::kGif:
      // The logical screen; a first frame beyond it is checked by the decoder.
      if (file.size() < 10 || !file.read(0, head, 10)) return false;
      *width = head[6] | head[7] << 8;
      *height = head[8] | head[9] << 8;
      return true;
    case ImageFormat::kJpeg: {
      bool found = false;
      walk_jpeg(file, [&](uint8_t marker, uint64_t at, uint32_t length) {
        // Start-of-frame markers: C0 to CF, but for C4 (Huffman tables), C8 and CC.
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (!frame) return true;
        if (length >= 5 && file.read(at, head, 5)) {
          *height = big_endian(head + 1, 2);
          *width = big_endian(head + 3, 2);
          found = true;
        }
        return false;
      });
      return found;
    }
    default:
      return false;
  }
}

}  // namespace zev::platform
