// SPDX-License-Identifier: MIT
// The failure messages: what failed, where, the system's words, and what to try.
#include "printer/messages.h"

#include "link/port_descriptor.h"
#include "platform/utf8.h"
#include "zev.h"

namespace zev {
namespace {

// "COM1: (/dev/ttyS0)", the port as given and the device it names; a port named by its
// path is named once.
std::string where(const PortNames& port) {
  if (port.path.empty() || port.path == port.name) return port.descriptor;
  return port.descriptor + " (" + port.path + ")";
}

// The same, ended by a colon to go on: "COM1: (/dev/ttyS0):", "/dev/ttyUSB0:".
std::string where_then(const PortNames& port) {
  const std::string named = where(port);
  return !named.empty() && named.back() == ':' ? named : named + ":";
}

// How to point the port name at the printer's device instead.
std::string elsewhere(const PortNames& port) {
  // A name with a '/' is a path already: only another name helps. Other names can be mapped.
  const bool mappable = !port.name.empty() && port.name.find('/') == std::string::npos &&
                        port.name.find('\\') == std::string::npos;
  const std::string where_to = mappable
                                   ? "set ZEV_PORT_" + port.name + " to the printer's device"
                                   : "name the printer's device as the port, with a colon after it";
  return where_to + " (" + platform::device_list_hint() + ")";
}

// " (the system's words)", or nothing.
std::string system_words(int error) {
  return error ? " (" + platform::system_error_text(error) + ")" : std::string();
}

// What a result means to a person.
const char* meaning(int32_t result) {
  switch (result) {
    case ZEV_ERR_MSR_ARMED:
      return "the card reader is armed, so nothing was exchanged";
    case ZEV_ERR_NOT_READY:
      return "the printer is not ready";
    case ZEV_ERR_NO_PRINTER:
      return "no printer is open";
    case ZEV_ERR_ALREADY_OPEN:
      return "a printer is open already";
    case ZEV_ERR_ARGUMENT:
      return "an argument is not acceptable";
    case ZEV_ERR_MSR_NOT_OFFERED:
      return "the card reader does not offer this";
    case ZEV_ERR_MSR_NO_BUFFER:
      return "card data is waiting but no buffer was given for it";
    case ZEV_ERR_BUFFER_TOO_SMALL:
      return "the buffer is too small for the answer";
    case ZEV_ERR_WRITE:
      return "sending to the printer failed";
    case ZEV_ERR_REPLY:
      return "the printer's reply was missing, short or wrong";
    case ZEV_ERR_BITMAP_LOAD:
      return "the bitmap file did not load";
    case ZEV_ERR_RASTER:
      return "the raster image could not be made";
    case ZEV_ERR_IMAGE_FORMAT:
      return "the image file is no PNG, JPEG, GIF or BMP";
    case ZEV_ERR_IMAGE_TRUNCATED:
      return "the image file ends early, or its data is corrupt";
    case ZEV_ERR_IMAGE_TOO_LARGE:
      return "the image is beyond a limit of decoding or printing";
    case ZEV_ERR_IMAGE_UNREADABLE:
      return "the image file cannot be read";
    case ZEV_ERR_BARCODE:
      return "the barcode data or the symbology is not acceptable";
    case ZEV_ERR_MSR_NOT_ARMED:
      return "the card reader was not armed";
    case ZEV_ERR_MSR_NO_DATA:
      return "no card data is waiting";
    default:
      return "the library gave an unknown result";
  }
}

// What to do about a printer that is not ready, by its state.
std::string not_ready_advice(int32_t state) {
  if (state == ZEV_STATE_MSR_ARMED) return "fetch the card or cancel the card reading first";
  if (state == ZEV_STATE_UNKNOWN) {
    return "check the printer's status, which lets printing go on once the printer answers";
  }
  std::string what;
  auto add = [&what](const char* step) {
    if (!what.empty()) what += ", ";
    what += step;
  };
  if (state & ZEV_STATE_COVER_OPEN) add("close the cover");
  if (state & ZEV_STATE_PAPER_END) add("load paper");
  if (state & ZEV_STATE_ERROR) add("switch the printer off and on");
  if (what.empty()) return "check the printer's status";
  return what + ", then check the printer's status";
}

// What to try; worded is set when the operation said in its own words what it found (an
// image file): the bitmap's advice (a BMP file) does not hold for every image.
std::string advice(int32_t result, int32_t state, bool worded) {
  if (worded && result == ZEV_ERR_BITMAP_LOAD) return "check the path and the file";
  switch (result) {
    case ZEV_ERR_MSR_ARMED:
      return "fetch the card or cancel the card reading first";
    case ZEV_ERR_NOT_READY:
      return not_ready_advice(state);
    case ZEV_ERR_MSR_NO_BUFFER:
      return "give a buffer for it (ZEV_TRACK_SIZE bytes a track, ZEV_ENCIPHERED_RECORD_SIZE for "
             "an enciphered record)";
    case ZEV_ERR_WRITE:
      return "check the cable or the Bluetooth link, then the printer's status";
    case ZEV_ERR_REPLY:
      return "is the printer switched on and connected?";
    case ZEV_ERR_BITMAP_LOAD:
      return "check the path, and that the file is a BMP image";
    case ZEV_ERR_IMAGE_FORMAT:
      return "give a PNG, JPEG, GIF or BMP file";
    case ZEV_ERR_IMAGE_TRUNCATED:
      return "the file is damaged or was cut short: copy or save it again";
    case ZEV_ERR_IMAGE_TOO_LARGE:
      return "a smaller image";
    case ZEV_ERR_IMAGE_UNREADABLE:
      return "check that the file is a regular file this program may read";
    case ZEV_ERR_RASTER:
      return "a width from 1 to 384 dots (or ZEV_BITMAP_FULL_WIDTH), or a smaller image";
    case ZEV_ERR_BARCODE:
      return "check the data against the symbology's rules (its length, its characters, its "
             "check digit)";
    case ZEV_ERR_MSR_NOT_ARMED:
      return "arm the card reader first";
    case ZEV_ERR_MSR_NO_DATA:
      return "swipe a card, then fetch it again";
    default:
      return "";
  }
}

}  // namespace

PortNames port_names(std::u16string_view descriptor) {
  PortNames port;
  port.descriptor = platform::utf8_from_utf16(descriptor);
  const PortDescriptor parsed = parse_port_descriptor(descriptor);
  if (parsed.device_name.empty()) return port;
  port.name = platform::utf8_from_utf16(
      std::u16string_view(parsed.device_name).substr(0, parsed.device_name.size() - 1));
  port.path = platform::port_device_path(parsed.device_name);
  return port;
}

std::string describe_state(int32_t state) {
  switch (state) {
    case ZEV_STATE_READY:
      return "ready";
    case ZEV_STATE_MSR_ARMED:
      return "card reader armed";
    case ZEV_STATE_UNKNOWN:
      return "condition unknown: the last status check failed";
    case ZEV_STATE_NOT_OPEN:
      return "not open";
    default:
      break;
  }
  std::string text;
  auto add = [&text](const char* words) {
    if (!text.empty()) text += ", ";
    text += words;
  };
  if (state & ZEV_STATE_COVER_OPEN) add("cover open");
  if (state & ZEV_STATE_PAPER_END) add("paper end");
  if (state & ZEV_STATE_ERROR) add("error");
  const int32_t known = ZEV_STATE_COVER_OPEN | ZEV_STATE_PAPER_END | ZEV_STATE_ERROR;
  if ((state & ~known) != 0 || text.empty()) add(("state " + std::to_string(state)).c_str());
  return text;
}

std::string open_failure_message(const PortNames& port, const OpenFailureReport& report) {
  using platform::OpenProblem;
  const platform::OpenFailure& failure = report.failure;
  const std::string cannot = "cannot open the printer on " + where_then(port) + " ";
  if (report.result == ZEV_ERR_REPLY) {
    return "no printer answered on " + where_then(port) + " " + report.handshake +
           "; try: is the printer switched on, charged and connected? If it is, " + elsewhere(port);
  }
  if (report.result == ZEV_ERR_WRITE) {
    return cannot + report.handshake + system_words(report.system_error) +
           "; try: check the cable or the Bluetooth link";
  }
  if (report.result == ZEV_ERR_ALREADY_OPEN) {
    if (!report.holder.empty()) {
      return cannot + "it is open already in this process, by the printer opened as " +
             report.holder + "; try: use that printer, or close it first";
    }
    const std::string holder = failure.what.empty() ? "another program" : failure.what;
    return cannot + "it is in use by " + holder + system_words(failure.system_error) +
           "; try: close the printer there first";
  }
  switch (failure.problem) {
    case OpenProblem::kNoName:
      return "cannot open the printer: the port \"" + port.descriptor +
             "\" names no device (a device name ends with a colon); try: name the port with "
             "its colon, as COM1: or /dev/ttyUSB0:";
    case OpenProblem::kMissing:
      return cannot + "there is no such device" + system_words(failure.system_error) +
             "; try: " + elsewhere(port);
    case OpenProblem::kNoPermission:
      return cannot + "no permission to read and write it" + system_words(failure.system_error) +
             "; try: " + platform::permission_hint(port.path);
    case OpenProblem::kNotADevice:
      return cannot + "it is " + (failure.what.empty() ? "not a device" : failure.what) +
             ", not a serial device; try: " + elsewhere(port);
    case OpenProblem::kNotASerialLine:
      return cannot + "it is not a serial line" +
             (report.refused ? std::string(": ") + report.refused : std::string()) +
             system_words(failure.system_error) + "; try: " + elsewhere(port);
    case OpenProblem::kBusy: {
      const std::string holder = failure.what.empty() ? "another program" : failure.what;
      return cannot + "it is in use by " + holder + system_words(failure.system_error) +
             "; try: close the printer there first";
    }
    default:
      return cannot + "the device did not open" + system_words(failure.system_error) +
             "; try: check that " + (port.path.empty() ? port.descriptor : port.path) +
             " is the printer's serial device, or " + elsewhere(port);
  }
}

std::string call_failure_message(const PortNames& port, std::string_view doing, int32_t result,
                                 int32_t state, int system_error, std::string_view detail) {
  std::string text(doing);
  text += " on " + where(port);
  if (result == ZEV_ERR_NOT_READY) {
    text += " was refused: the printer is not ready (" + describe_state(state) + ")";
  } else {
    text += " failed: ";
    if (detail.empty()) {
      text += meaning(result);
    } else {
      text += detail;
    }
    if (result == ZEV_ERR_WRITE || result == ZEV_ERR_REPLY) text += system_words(system_error);
  }
  const std::string next = advice(result, state, !detail.empty());
  if (!next.empty()) text += "; try: " + next;
  return text;
}

std::string handler_refusal_message(const PortNames& port, std::string_view doing) {
  return std::string(doing) + " on " + where(port) +
         " was refused: it came from the card handler while the printer's own thread waits "
         "for the card reader's worker that runs the handler (disarming, closing, arming again "
         "or replacing the handler); try: return from the handler and call from that thread";
}

std::string failure_without_printer(int32_t result, std::string_view detail) {
  std::string text(detail);
  const std::string next = advice(result, ZEV_STATE_READY, true);
  if (!next.empty()) text += "; try: " + next;
  return text;
}

}  // namespace zev
