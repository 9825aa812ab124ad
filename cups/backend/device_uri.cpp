// SPDX-License-Identifier: MIT
// Parses zev:/NAME and zev:/PATH URIs, with percent escapes and a baud option.
#include "device_uri.h"

#include <cctype>

namespace zev::cups {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

PortResult refuse(std::string why) { return {std::nullopt, std::move(why)}; }

}  // namespace

PortResult port_from_uri(const std::string& uri) {
  const std::string scheme = "zev:";
  if (uri.compare(0, scheme.size(), scheme) != 0) return refuse("the URI does not begin with zev:");
  std::string rest = uri.substr(scheme.size());
  std::string query;
  if (const size_t q = rest.find('?'); q != std::string::npos) {
    query = rest.substr(q + 1);
    rest.resize(q);
  }
  if (rest.size() < 2 || rest[0] != '/' || rest[1] == '/') {
    return refuse("the URI names no port (zev:/COM1, zev:/BTC1 or zev:/dev/ttyUSB0)");
  }

  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '%') {
      const int high = i + 2 < rest.size() ? hex_value(rest[i + 1]) : -1;
      const int low = high >= 0 ? hex_value(rest[i + 2]) : -1;
      if (low < 0) return refuse("the URI has a broken % escape");
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    // The descriptor's name ends at its colon, and control characters name no device.
    if (c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      return refuse("the port name holds a colon or a control character");
    }
    path += c;
  }
  // One name after the slash is a port name; a longer path is the device itself.
  std::string port = path.find('/', 1) == std::string::npos ? path.substr(1) : path;
  if (port.empty()) return refuse("the URI names no port");
  port += ':';

  bool have_speed = false;
  size_t at = 0;
  while (at < query.size()) {
    size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    const std::string option = query.substr(at, end - at);
    at = end + 1;
    if (option.empty()) continue;
    const std::string baud = "baud=";
    if (!have_speed && option.compare(0, baud.size(), baud) == 0 && option.size() > baud.size() &&
        option.size() <= baud.size() + 7) {
      const std::string digits = option.substr(baud.size());
      bool all_digits = true;
      for (char c : digits) all_digits = all_digits && std::isdigit(static_cast<unsigned char>(c));
      if (all_digits) {
        port += digits;
        have_speed = true;
        continue;
      }
    }
    return refuse("the URI option '" + option + "' is not one baud=SPEED");
  }
  return {port, {}};
}

}  // namespace zev::cups
