// SPDX-License-Identifier: MIT
// The table of result-code meanings and the wording of printer states.
#include "results.h"

#include <array>
#include <utility>

namespace zev::cli {
namespace {

struct Meaning {
  int32_t code;
  const char* text;
};

// Every result code the library returns, with what it means to a person at the terminal.
constexpr std::array<Meaning, 15> kMeanings{{
    {0, "success"},
    {8, "the card reader is armed; nothing was exchanged with the printer"},
    {32, "printer not ready"},
    {64, "no printer is open"},
    {101, "no printer is open, or the port failed to open"},
    {102, "a printer is already open"},
    {107, "the card reader does not offer this operation"},
    {109, "an enciphered card record is waiting but no buffer was given"},
    {300, "sending to the printer failed"},
    {301, "the printer's reply was missing, short or wrong"},
    {400, "the bitmap file did not load"},
    {401, "the raster image could not be made"},
    {500, "the barcode data or symbology is not acceptable"},
    {602, "the card reader was not armed"},
    {603, "no card data is waiting"},
}};

}  // namespace

std::string describe_result(int32_t code) {
  for (const Meaning& m : kMeanings) {
    if (m.code == code) return m.text;
  }
  return "unknown result";
}

std::string describe_state(int32_t state) {
  switch (state) {
    case 0:
      return "ready";
    case 8:
      return "card reader armed";
    case 32:
      return "condition unknown (the last status exchange failed)";
    case 64:
      return "not open";
    default:
      break;
  }
  // Otherwise a combination of the condition bits.
  static constexpr std::array<std::pair<int32_t, const char*>, 3> kBits{
      {{2, "cover open"}, {1, "paper end"}, {128, "error"}}};
  std::string text;
  int32_t rest = state;
  for (const auto& [bit, name] : kBits) {
    if (state & bit) {
      if (!text.empty()) text += ", ";
      text += name;
      rest &= ~bit;
    }
  }
  if (rest != 0 || text.empty()) {
    if (!text.empty()) text += ", ";
    text += "unknown state " + std::to_string(state);
  }
  return text;
}

std::string failure_text(int32_t code, int32_t state) {
  std::string text = std::to_string(code) + ": " + describe_result(code);
  if (code == 32 && state >= 0) text += " (" + describe_state(state) + ")";
  return text;
}

}  // namespace zev::cli
