// SPDX-License-Identifier: MIT
// The port descriptor parse: splits "COM1:115200" into the device name, the port family
// and the line speed, before the port is opened.
#include <array>
#include <string_view>

#include "printer/zev_ptr.h"

namespace zev {
namespace {

struct LineSpeed {
  std::u16string_view text;
  int32_t value;
};

// The speeds a descriptor may name; the text must match an entry exactly.
constexpr std::array<LineSpeed, 15> kLineSpeeds = {{
    {u"110", 110},
    {u"300", 300},
    {u"600", 600},
    {u"1200", 1200},
    {u"2400", 2400},
    {u"4800", 4800},
    {u"9600", 9600},
    {u"14400", 14400},
    {u"19200", 19200},
    {u"38400", 38400},
    {u"56000", 56000},
    {u"57600", 57600},
    {u"115200", 115200},
    {u"128000", 128000},
    {u"256000", 256000},
}};

constexpr int32_t kDefaultSpeed = 57600;

}  // namespace

int CZevPtr::PortCheckAndSave(std::u16string strPortDescriptor) {
  // The device name runs up to and including the first colon; without a colon it is empty
  // and the whole descriptor is taken as the line-speed text.
  const size_t colon = strPortDescriptor.find(u':');
  const size_t name_length = colon == std::u16string::npos ? 0 : colon + 1;
  m_strPortName.assign(strPortDescriptor, 0, name_length);

  // Cable and Bluetooth serial ports are configured as serial lines; anything else is not.
  const std::u16string_view family = std::u16string_view(m_strPortName).substr(0, 3);
  m_nPortType = (family == u"COM" || family == u"BSP" || family == u"BTC") ? 1 : 2;

  m_nBaudRate = kDefaultSpeed;
  if (strPortDescriptor.size() > name_length) {
    const std::u16string_view speed = std::u16string_view(strPortDescriptor).substr(name_length);
    for (const LineSpeed& entry : kLineSpeeds) {
      if (speed == entry.text) {
        m_nBaudRate = entry.value;
        break;
      }
    }
  }
  return ZEV_OK;
}

}  // namespace zev
