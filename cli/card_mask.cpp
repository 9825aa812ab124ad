// SPDX-License-Identifier: MIT
// Masking of card numbers, and the name and expiry, in track texts.
#include "card_mask.h"

#include <cstdio>

namespace zev::cli {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }

// Where the card number of a track that starts at `start` begins: past a start sentinel and
// track 1's format letter.
size_t number_start(std::string_view text, size_t start) {
  size_t i = start;
  if (i < text.size() && (text[i] == '%' || text[i] == ';')) ++i;
  if (i < text.size() && is_capital(text[i]) && i + 1 < text.size() && is_digit(text[i + 1])) {
    ++i;
  }
  return i;
}

size_t digits_end(std::string_view text, size_t i) {
  while (i < text.size() && is_digit(text[i])) ++i;
  return i;
}

// Calls found(begin, end) for each card number in a text of one or more tracks, in order,
// until it returns true. A card number is a run of twelve digits or more that opens a track:
// at the start of the text, after a field separator byte 1C, and after a start sentinel % or
// ; (track 1's format letter, as the B of %B, comes before it).
template <class Found>
void each_card_number(std::string_view text, Found found) {
  bool at_track_start = true;
  for (size_t i = 0; i < text.size(); ++i) {
    if (at_track_start || text[i] == '%' || text[i] == ';') {
      const size_t begin = number_start(text, i);
      const size_t end = digits_end(text, begin);
      if (end - begin >= 12 && found(begin, end)) return;
    }
    at_track_start = text[i] == '\x1c';
  }
}

}  // namespace

std::string mask_number(std::string_view digits) {
  std::string masked(digits);
  if (masked.size() <= 10) return std::string(masked.size(), '*');
  for (size_t i = 6; i + 4 < masked.size(); ++i) masked[i] = '*';
  return masked;
}

std::string find_card_number(std::string_view text) {
  std::string number;
  each_card_number(text, [&](size_t begin, size_t end) {
    number = text.substr(begin, end - begin);
    return true;
  });
  return number;
}

CardHolder find_holder(std::string_view text) {
  CardHolder holder;
  const auto expiry_at = [&](size_t i) {
    if (i + 4 > text.size() || digits_end(text, i) < i + 4) return;
    const std::string_view yymm = text.substr(i, 4);
    const int month = (yymm[2] - '0') * 10 + (yymm[3] - '0');
    if (month >= 1 && month <= 12 && holder.expiry.empty()) {
      holder.expiry = std::string(yymm.substr(2, 2)) + "/" + std::string(yymm.substr(0, 2));
    }
  };
  each_card_number(text, [&](size_t, size_t end) {
    if (end == text.size()) return false;
    if (text[end] == '^') {
      // Track 1: the name, at most 26 characters, then the expiry.
      const size_t close = text.find('^', end + 1);
      if (close != std::string_view::npos && close - end - 1 <= 26 && holder.name.empty()) {
        std::string_view name = text.substr(end + 1, close - end - 1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        holder.name = printable(name);
        expiry_at(close + 1);
      }
    } else if (text[end] == '=') {
      expiry_at(end + 1);  // track 2
    }
    return false;
  });
  return holder;
}

std::string printable(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7e || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace zev::cli
