// SPDX-License-Identifier: MIT
// Text printing: the base-mode, alignment and size blocks, then the driver identification
// block, then the text in the code page of the code table it prints with. Every call sends
// all modes again. A handle's text is built by print/text_stream.h and goes out in one write.
#include "print/text.h"

#include <cstring>
#include <new>
#include <optional>

#include "print/driver_id.h"
#include "print/printing.h"

namespace zev {
namespace {

// The longest byte sequence any code page writes for one UTF-16 code unit, shift
// sequences of stateful encodings included, with room to spare.
constexpr size_t kMaxBytesPerUnit = 16;

}  // namespace

void build_base_mode(int32_t attribute, uint8_t code_table, uint8_t international_set,
                     uint8_t* block) {
  uint8_t mode = 0;
  if (attribute & ZEV_TEXT_FONT_B) mode |= 0x01;
  if (attribute & ZEV_TEXT_EMPHASIZED) mode |= 0x08;
  if (attribute & ZEV_TEXT_UNDERLINE) mode |= 0x80;
  const uint8_t reverse = (attribute & ZEV_TEXT_REVERSE) ? 1 : 0;
  // clang-format off
  const uint8_t bytes[kBaseModeSize] = {0x00, 0x00,
                                        0x1B, 0x21, mode,
                                        0x1D, 0x42, reverse,
                                        0x1B, 0x74, code_table,
                                        0x1B, 0x52, international_set};
  // clang-format on
  std::memcpy(block, bytes, kBaseModeSize);
}

void build_align_mode(int32_t alignment, uint8_t* block) {
  if (alignment < ZEV_ALIGN_LEFT || alignment > ZEV_ALIGN_RIGHT) return;
  block[0] = 0x1B;  // ESC a n
  block[1] = 0x61;
  block[2] = static_cast<uint8_t>(alignment);
}

void build_size_mode(int32_t size, uint8_t* block) {
  block[0] = 0x1D;  // GS ! n
  block[1] = 0x21;
  block[2] = static_cast<uint8_t>(size & 0xFF);
}

std::unique_ptr<uint8_t[]> convert_text(const char16_t* text, uint8_t table, uint32_t* count,
                                        std::string* unknown) {
  if (count) *count = 0;
  size_t n = 0;
  if (text) {
    while (text[n] != 0) ++n;
  }
  // Twice the code units plus one holds any text in a single- or double-byte code page;
  // the spare room beyond that tells a full conversion from one that was cut. A wider
  // encoding (UTF-8, GB18030, a stateful one) can run into the spare room; then the text
  // is converted again into a larger buffer, so that none of it is lost.
  size_t capacity = 2 * n + 1 + kMaxBytesPerUnit;
  for (;;) {
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[capacity]());
    if (!buffer) return nullptr;
    const platform::Conversion conversion =
        platform::wide_to_multibyte(text, n, table, buffer.get(), capacity);
    if (conversion.unknown_code_page) {
      if (unknown) *unknown = conversion.code_page;
      return nullptr;
    }
    const bool may_be_cut = conversion.count + kMaxBytesPerUnit > capacity;
    if (!may_be_cut || capacity >= kMaxBytesPerUnit * (n + 1)) {
      if (count) *count = static_cast<uint32_t>(conversion.count);
      return buffer;
    }
    capacity *= 2;
  }
}

int32_t Printing::print_text(const char16_t* text, int32_t alignment, int32_t attribute,
                             int32_t size) {
  // The text is converted first, so that a text that cannot be converted sends nothing: an
  // unknown code page fails the call with 300 (the text cannot go out) instead of printing
  // the modes alone and reporting success.
  uint32_t count = 0;
  std::string unknown;
  const auto table = static_cast<uint8_t>(code_table());
  std::unique_ptr<uint8_t[]> bytes = convert_text(text, table, &count, &unknown);
  if (!bytes) {
    if (unknown.empty()) {
      platform::trace("* Error : CZevPtr : WideToMultiByte Alloc Failed");
    } else {
      platform::trace("* Error : CZevPtr : WideToMultiByte Unknown Code Page %s", unknown.c_str());
    }
    return ZEV_ERR_WRITE;
  }

  // The blocks and the text go to the port in one write.
  const uint32_t head_size = kBaseModeSize + kAlignModeSize + kSizeModeSize;
  std::unique_ptr<uint8_t[]> job(new (std::nothrow) uint8_t[head_size + kDriverIdMax + count]());
  if (!job) {
    platform::trace("* Error : CZevPtr : WideToMultiByte Alloc Failed");
    return ZEV_ERR_WRITE;
  }
  build_base_mode(attribute, table, static_cast<uint8_t>(international_set()), job.get());
  build_align_mode(alignment, job.get() + kBaseModeSize);
  build_size_mode(size, job.get() + kBaseModeSize + kAlignModeSize);
  const uint32_t id_length = build_driver_id(job.get() + head_size);
  std::memcpy(job.get() + head_size + id_length, bytes.get(), count);

  const uint32_t length = head_size + id_length + count;
  const uint32_t sent = link_.write(job.get(), length);
  if (sent < length) {
    // The trace names the block the port stopped in, and how much of it went out.
    if (sent < kBaseModeSize) {
      platform::trace("* Error : CZevPtr : pszBaseMode Write Failed = %d", static_cast<int>(sent));
    } else if (sent < kBaseModeSize + kAlignModeSize) {
      platform::trace("* Error : CZevPtr : pszAlignMode Write Failed = %d",
                      static_cast<int>(sent - kBaseModeSize));
    } else if (sent < head_size) {
      platform::trace("* Error : CZevPtr : pszTsMode Write Failed = %d",
                      static_cast<int>(sent - kBaseModeSize - kAlignModeSize));
    } else {
      const uint32_t id_end = head_size + id_length;
      platform::trace("* Error : CZevPtr : Write Failed = %d",
                      static_cast<int>(sent < id_end ? sent - head_size : sent - id_end));
    }
    return ZEV_ERR_WRITE;
  }
  return ZEV_OK;
}

int32_t Printing::print_handle_text(const char* text, int32_t alignment, int32_t attribute,
                                    int32_t size) {
  const TextModes modes{alignment, attribute, size, static_cast<uint8_t>(international_set())};
  std::optional<uint8_t> table;
  if (!choosing_code_tables()) table = static_cast<uint8_t>(code_table());
  std::vector<uint8_t> bytes;
  text_.take(text, modes, table, (attribute & ZEV_TEXT_CONTINUES) != 0, bytes);
  return send_text(bytes);
}

int32_t Printing::end_text() {
  if (!text_.holding()) return ZEV_OK;
  std::vector<uint8_t> bytes;
  text_.finish(bytes);
  return send_text(bytes);
}

int32_t Printing::send_text(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return ZEV_OK;
  const auto count = static_cast<uint32_t>(bytes.size());
  const uint32_t sent = link_.write(bytes.data(), count);
  if (sent < count) {
    platform::trace("* Error : CZevPtr : Write Failed = %d", static_cast<int>(sent));
    return ZEV_ERR_WRITE;
  }
  return ZEV_OK;
}

}  // namespace zev
