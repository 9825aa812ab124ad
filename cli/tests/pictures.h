// SPDX-License-Identifier: MIT
// Pictures for the tool's tests, written with the same libraries the tool reads them with:
// grey PNGs with or without alpha, JPEGs (baseline or progressive, grey or colour) and GIFs
// with a transparent colour.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zev::cli::test {

// A grey level (0 black, 255 white) and an opacity (255 opaque) for each dot.
using GreyAt = std::function<uint8_t(int x, int y)>;

std::vector<uint8_t> png_bytes(int width, int height, const GreyAt& grey,
                               const GreyAt& alpha = nullptr);
// Colour JPEG unless grey_only; the colour of a dot is its grey with a tint that leaves the
// BT.601 grey as it is.
std::vector<uint8_t> jpeg_bytes(int width, int height, const GreyAt& grey, int quality = 92,
                                bool progressive = false, bool grey_only = false);
// A grey JPEG of mid-grey (128) dots, written as its coefficients: quick at any size.
std::vector<uint8_t> flat_jpeg_bytes(int width, int height);
// A GIF of up to 256 greys, with `transparent` (0 to 255, -1 none) as the transparent grey.
std::vector<uint8_t> gif_bytes(int width, int height, const GreyAt& grey, int transparent = -1,
                               bool interlaced = false);

// Writes bytes to a file; false when it cannot.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace zev::cli::test
