// Masking of card numbers in track texts.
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

}  // namespace

std::string mask_number(std::string_view digits) {
  std::string masked(digits);
  if (masked.size() <= 10) return std::string(masked.size(), '*');
  for (size_t i = 6; i + 4 < masked.size(); ++i) masked[i] = '*';
  return masked;
}

std::string mask_track(std::string_view track) {
  std::string out;
  out.reserve(track.size());
  size_t i = 0;
  bool at_track_start = true;
  while (i < track.size()) {
    if (at_track_start || track[i] == '%' || track[i] == ';') {
      const size_t begin = number_start(track, i);
      const size_t end = digits_end(track, begin);
      if (end > begin) {
        out.append(track.substr(i, begin - i));
        out += mask_number(track.substr(begin, end - begin));
        i = end;
        at_track_start = false;
        continue;
      }
    }
    at_track_start = track[i] == '\x1c';
    out += track[i++];
  }
  return out;
}

std::string find_card_number(std::string_view text) {
  bool at_track_start = true;
  for (size_t i = 0; i < text.size(); ++i) {
    if (at_track_start || text[i] == '%' || text[i] == ';') {
      const size_t begin = number_start(text, i);
      const size_t end = digits_end(text, begin);
      if (end - begin >= 12) return std::string(text.substr(begin, end - begin));
    }
    at_track_start = text[i] == '\x1c';
  }
  return "";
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
