// SPDX-License-Identifier: MIT
// Barcodes and two-dimensional symbols as dot images: zint encodes, and the modules are laid
// out here at the module width and heights the printer was sent, so every dot is exact.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "paper_sink.h"

namespace zev::sim {

// A drawn symbol: width x height dots, row after row, 1 = ink; hri is the human-readable
// text of a linear barcode (printable ASCII).
struct DotImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> dots;
  std::string hri;
  int rows = 0;  // rows of modules as the encoder made them (stacked symbols have several)
  bool at(int x, int y) const { return dots[static_cast<size_t>(y) * width + x] != 0; }
};

using Note = std::function<void(const std::string&)>;

// Both return nothing (after a note) when the data cannot be encoded.
std::optional<DotImage> draw_linear(const LinearBarcode& code, const Note& note);
std::optional<DotImage> draw_symbol(const Symbol2D& symbol, const Note& note);

// CODE128 data as sent (with {A {B {C selectors, {{ for a literal brace, {1 to {4 for the
// function characters, set C as one byte per digit pair) turned into the characters the
// symbol must carry.
struct Code128Text {
  std::string text;
  bool reader_init = false;  // {3 at the very start
  bool gs1 = false;          // {1 at the very start: GS1-128, each later {1 a GS in text
  std::vector<std::string> notes;
  bool ok = true;
};
Code128Text code128_text(std::string_view data);

// The zero-suppressed UPC-E form (number system, six digits) of an 11- or 12-digit UPC-A
// number, or nothing when the number has no UPC-E form. A 12th digit is kept as given.
std::optional<std::string> upce_from_upca(std::string_view digits);

// GS1 element strings in raw form (AIs run together, variable fields ended by GS or {1)
// rewritten with the AIs in brackets; bracketed or parenthesised input is left as it is.
// Nothing when an AI cannot be told apart.
std::optional<std::string> gs1_bracketed(std::string_view data);

}  // namespace zev::sim
