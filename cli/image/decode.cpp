// SPDX-License-Identifier: MIT
// Telling picture formats apart by their first bytes, reading picture files within their
// limits, and the grey arithmetic the decoders share.
#include "decode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zev::cli {
namespace {

bool starts_with(std::span<const uint8_t> bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

}  // namespace

uint8_t grey_of(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint8_t>((299u * r + 587u * g + 114u * b + 500u) / 1000u);
}

uint8_t over_white(uint8_t grey, uint8_t alpha) {
  return static_cast<uint8_t>((grey * alpha + 255u * (255u - alpha) + 127u) / 255u);
}

bool check_size(uint64_t width, uint64_t height, const ImageLimits& limits, DecodedImage& out) {
  if (width == 0 || height == 0) {
    out.error = ImageError::kDamaged;
    out.message =
        "the picture has no dots (" + std::to_string(width) + " x " + std::to_string(height) + ")";
    return false;
  }
  if (width > limits.max_dots || height > limits.max_dots / width) {
    out.error = ImageError::kTooLarge;
    out.message = "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                  " dots, more than the " + std::to_string(limits.max_dots) + " read at most";
    return false;
  }
  return true;
}

DecodedImage decode_image(std::span<const uint8_t> bytes, int min_width,
                          const ImageLimits& limits) {
  DecodedImage out;
  if (starts_with(bytes, "\x89PNG\r\n\x1a\n")) {
    out.format = "PNG";
    decode_png(bytes, limits, out);
  } else if (starts_with(bytes, "\xFF\xD8\xFF")) {
    out.format = "JPEG";
    decode_jpeg(bytes, min_width, limits, out);
  } else if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) {
    out.format = "GIF";
    decode_gif(bytes, limits, out);
  } else if (starts_with(bytes, "BM")) {
    out.format = "BMP";
    decode_bmp(bytes, limits, out);
  } else {
    out.error = ImageError::kUnknownFormat;
    out.message = bytes.empty() ? "the file is empty" : "not a PNG, JPEG, GIF or BMP picture";
    return out;
  }
  if (out.error != ImageError::kNone) out.image = {};
  return out;
}

DecodedImage load_image(const std::string& path, int min_width, const ImageLimits& limits) {
  DecodedImage out;
  const auto fail = [&out](ImageError error, const std::string& message) {
    out.error = error;
    out.message = message;
    return out;
  };
  // O_NONBLOCK: a FIFO named as the picture must not hang the tool before it says why.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    return fail(
        error == ENOENT || error == ENOTDIR ? ImageError::kMissing : ImageError::kUnreadable,
        std::strerror(error));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(ImageError::kUnreadable,
                S_ISDIR(st.st_mode) ? "it is a directory" : "it is not a regular file");
  }
  if (static_cast<uint64_t>(st.st_size) > limits.max_file_bytes) {
    ::close(fd);
    return fail(ImageError::kTooLarge, "the file has " + std::to_string(st.st_size) +
                                           " bytes, more than the " +
                                           std::to_string(limits.max_file_bytes) + " read at most");
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return fail(ImageError::kUnreadable, std::strerror(error));
    }
    if (n == 0) break;  // the file shrank while it was read
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return decode_image(bytes, min_width, limits);
}

}  // namespace zev::cli
