// SPDX-License-Identifier: MIT
// The printer handles: opening and closing them, their messages, and one call on a handle for
// every operation of the 29 exports. Each guards on the handle and forwards to its printer.
#include <cstring>
#include <new>
#include <string>

#include "interface/frame.h"
#include "platform/utf8.h"

#ifndef ZEV_LIBRARY_VERSION
#define ZEV_LIBRARY_VERSION "unknown"
#endif

using zev::Printer;
using zev::with_handle;

namespace {

// The message of this thread's last failed call without a printer, and the copy
// zev_error_message hands out.
thread_local std::string t_thread_failure;
thread_local std::string t_message;

// Copies text with its terminator into a buffer of size bytes: ZEV_ERR_BUFFER_TOO_SMALL (and
// "") when it does not fit.
int32_t copy_text(const std::string& text, char* buffer, uint32_t size) {
  if (!buffer) return ZEV_ERR_ARGUMENT;
  if (text.size() >= size) {
    if (size > 0) buffer[0] = '\0';
    return ZEV_ERR_BUFFER_TOO_SMALL;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return ZEV_OK;
}

bool valid_track(int32_t track) { return track >= 1 && track <= 3; }

}  // namespace

void zev::note_thread_failure(std::string message) { t_thread_failure = std::move(message); }

ZEV_API int32_t zev_open(const char* port, uint32_t timeout_ms, zev_printer** printer) {
  if (!printer) {
    t_thread_failure = "cannot open the printer: no place was given for its handle";
    return ZEV_ERR_ARGUMENT;
  }
  *printer = nullptr;
  if (!port) {
    t_thread_failure = "cannot open the printer: no port was named";
    return ZEV_ERR_NO_PRINTER;
  }
  try {
    Printer::Opening opening =
        Printer::open(zev::platform::utf16_from_utf8(port), timeout_ms, Printer::Kind::kHandle);
    if (opening.result != ZEV_OK) {
      t_thread_failure = opening.message;
      return opening.result;
    }
    *printer = zev::handle_of(opening.printer.release());
    return ZEV_OK;
  } catch (const std::bad_alloc&) {
    t_thread_failure = "cannot open the printer: out of memory";
    return ZEV_ERR_NO_PRINTER;
  } catch (...) {
    t_thread_failure = "cannot open the printer";
    return ZEV_ERR_NO_PRINTER;
  }
}

ZEV_API int32_t zev_close(zev_printer* handle) {
  if (!handle) return ZEV_ERR_NO_PRINTER;
  Printer* printer = zev::printer_of(handle);
  // The card handler runs on the reader's worker, inside the printer: it cannot close it.
  if (printer->on_own_worker()) {
    zev::platform::trace("* Error : zev_close : called from the card handler");
    printer->note_failure("closing the printer from its own card handler", ZEV_ERR_MSR_ARMED);
    return ZEV_ERR_MSR_ARMED;
  }
  try {
    printer->close_from_any_thread();
  } catch (...) {
  }
  delete printer;
  return ZEV_OK;
}

ZEV_API const char* zev_error_message(const zev_printer* handle) {
  try {
    t_message = handle ? zev::printer_of(handle)->error_message() : t_thread_failure;
  } catch (...) {
    t_message.clear();
  }
  return t_message.c_str();
}

ZEV_API const char* zev_device_path(const zev_printer* handle) {
  return handle ? zev::printer_of(handle)->port().path.c_str() : nullptr;
}

ZEV_API int32_t zev_port_device(const char* port, char* path, uint32_t size) {
  if (!port || !path) {
    t_thread_failure = port ? "the port's device path: no place was given for the path"
                            : "the port's device path: no port was named";
    return ZEV_ERR_ARGUMENT;
  }
  try {
    const zev::PortNames names = zev::port_names(zev::platform::utf16_from_utf8(port));
    if (names.path.empty()) {
      if (size > 0) path[0] = '\0';
      t_thread_failure = "the port's device path: the port \"" + std::string(port) +
                         "\" names no device (a device name ends with a colon); try: name the "
                         "port with its colon, as COM1: or /dev/ttyUSB0:";
      return ZEV_ERR_ARGUMENT;
    }
    const int32_t result = copy_text(names.path, path, size);
    if (result == ZEV_ERR_BUFFER_TOO_SMALL) {
      t_thread_failure = "the port's device path: " + names.path + " needs " +
                         std::to_string(names.path.size() + 1) + " bytes, the buffer holds " +
                         std::to_string(size);
    }
    return result;
  } catch (...) {
    if (size > 0) path[0] = '\0';
    return ZEV_ERR_ARGUMENT;
  }
}

ZEV_API const char* zev_version(void) { return ZEV_LIBRARY_VERSION; }

ZEV_API int32_t zev_print_text(zev_printer* handle, const char* text, int32_t align,
                               int32_t attributes, int32_t size) {
  return with_handle(handle, "printing text", ZEV_ERR_WRITE, [&](Printer& p) {
    return p.print_handle_text(text, align, attributes, size);
  });
}

ZEV_API int32_t zev_set_code_table(zev_printer* handle, int32_t table) {
  return with_handle(handle, "setting the code table", ZEV_ERR_ARGUMENT, [&](Printer& p) {
    if (table == ZEV_CODE_TABLE_AUTO) {
      p.printing().choose_code_tables();
      return ZEV_OK;
    }
    if (table < 0 || table > 255) return ZEV_ERR_ARGUMENT;
    p.printing().set_code_table(table);
    return ZEV_OK;
  });
}

ZEV_API int32_t zev_get_code_table(zev_printer* handle, int32_t* table) {
  return with_handle(handle, "reading the code table", ZEV_ERR_ARGUMENT, [&](Printer& p) {
    if (!table) return ZEV_ERR_ARGUMENT;
    *table = p.printing().choosing_code_tables() ? ZEV_CODE_TABLE_AUTO
                                                 : p.printing().code_table() & 0xFF;
    return ZEV_OK;
  });
}

ZEV_API int32_t zev_set_international_set(zev_printer* handle, int32_t set) {
  return with_handle(handle, "setting the international character set", ZEV_ERR_ARGUMENT,
                     [&](Printer& p) {
                       if (set < 0 || set > 255) return ZEV_ERR_ARGUMENT;
                       p.printing().set_international_set(set);
                       return ZEV_OK;
                     });
}

ZEV_API int32_t zev_get_international_set(zev_printer* handle, int32_t* set) {
  return with_handle(handle, "reading the international character set", ZEV_ERR_ARGUMENT,
                     [&](Printer& p) {
                       if (!set) return ZEV_ERR_ARGUMENT;
                       *set = p.printing().international_set() & 0xFF;
                       return ZEV_OK;
                     });
}

ZEV_API int32_t zev_line_feed(zev_printer* handle, int32_t lines) {
  return with_handle(handle, "feeding paper", ZEV_ERR_WRITE,
                     [&](Printer& p) { return lines < 0 ? ZEV_ERR_ARGUMENT : p.line_feed(lines); });
}

ZEV_API int32_t zev_next_position(zev_printer* handle) {
  return with_handle(handle, "feeding to the next print position", ZEV_ERR_WRITE,
                     [](Printer& p) { return p.next_position(); });
}

ZEV_API int32_t zev_print_bitmap(zev_printer* handle, const char* path, int32_t width,
                                 int32_t align, int32_t level) {
  return with_handle(handle, "printing a bitmap", ZEV_ERR_RASTER,
                     [&](Printer& p, std::string& detail) {
                       if (!path) return p.print_bitmap(nullptr, width, align, level, &detail);
                       const std::u16string wide = zev::platform::utf16_from_utf8(path);
                       return p.print_bitmap(wide.c_str(), width, align, level, &detail);
                     });
}

ZEV_API int32_t zev_print_barcode(zev_printer* handle, const char* data, int32_t symbology,
                                  int32_t height, int32_t width, int32_t align, int32_t hri) {
  return with_handle(handle, "printing a barcode", ZEV_ERR_BARCODE, [&](Printer& p) {
    return p.print_barcode(data, symbology, height, width, align, hri);
  });
}

ZEV_API int32_t zev_status(zev_printer* handle, int32_t* state, int32_t* battery) {
  return with_handle(handle, "checking the status", ZEV_ERR_REPLY, [&](Printer& p) {
    const int32_t result = p.check_status();
    if (state) *state = p.state();
    if (battery) *battery = p.battery();
    return result;
  });
}

ZEV_API int32_t zev_get_state(zev_printer* handle, int32_t* state, int32_t* battery) {
  return with_handle(handle, "reading the state", ZEV_ERR_ARGUMENT, [&](Printer& p) {
    if (state) *state = p.state();
    if (battery) *battery = p.battery();
    return ZEV_OK;
  });
}

ZEV_API int32_t zev_raw(zev_printer* handle, const uint8_t* command, uint32_t length,
                        uint8_t* reply, uint32_t* reply_length) {
  return with_handle(handle, "sending raw bytes", ZEV_ERR_WRITE,
                     [&](Printer& p) { return p.raw(command, length, reply, reply_length); });
}

ZEV_API int32_t zev_set_progress_handler(zev_printer* handle, zev_progress_handler handler,
                                         void* context) {
  return with_handle(handle, "setting the progress handler", ZEV_ERR_ARGUMENT, [&](Printer& p) {
    if (!handler) {
      p.set_progress({});
    } else {
      p.set_progress([handle, handler, context](uint64_t done, uint64_t total) {
        handler(handle, done, total, context);
      });
    }
    return ZEV_OK;
  });
}

ZEV_API int32_t zev_card_arm(zev_printer* handle) {
  return with_handle(handle, "arming the card reader", ZEV_ERR_NOT_READY,
                     [](Printer& p) { return p.card_arm(); });
}

ZEV_API int32_t zev_card_cancel(zev_printer* handle) {
  return with_handle(handle, "cancelling the card reading", ZEV_ERR_WRITE,
                     [](Printer& p) { return p.card_cancel(); });
}

ZEV_API int32_t zev_card_read_tracks(zev_printer* handle, uint8_t* track1, uint8_t* track2,
                                     uint8_t* track3) {
  return with_handle(handle, "fetching the card's tracks", ZEV_ERR_MSR_NO_DATA,
                     [&](Printer& p) { return p.card_read_tracks(track1, track2, track3); });
}

ZEV_API int32_t zev_card_read_track(zev_printer* handle, int32_t track, uint8_t* buffer,
                                    uint32_t length) {
  return with_handle(handle, "fetching a card's track", ZEV_ERR_MSR_NO_DATA, [&](Printer& p) {
    return valid_track(track) ? p.card_read_track(track, buffer, length) : ZEV_ERR_ARGUMENT;
  });
}

ZEV_API int32_t zev_card_read_full_track(zev_printer* handle, uint8_t* buffer, uint32_t length) {
  return with_handle(handle, "fetching the card's full track", ZEV_ERR_MSR_NO_DATA,
                     [&](Printer& p) { return p.card_read_full_track(buffer, length); });
}

ZEV_API int32_t zev_card_track_text(zev_printer* handle, int32_t track, char* text, uint32_t size) {
  return with_handle(handle, "reading a card's track as text", ZEV_ERR_BUFFER_TOO_SMALL,
                     [&](Printer& p) {
                       if (!valid_track(track) || !text) return ZEV_ERR_ARGUMENT;
                       if (size > 0) text[0] = '\0';
                       if (p.facts().reader_option == zev::kFullTrackOption) {
                         return ZEV_ERR_MSR_NOT_OFFERED;
                       }
                       if (!p.card_reader().store().track_ready(track)) {
                         return ZEV_ERR_MSR_NO_DATA;
                       }
                       std::string words = zev::platform::utf8_from_utf16(p.card_track_text(track));
                       const int32_t result = copy_text(words, text, size);
                       zev::platform::wipe(words.data(), words.size());  // card data
                       return result;
                     });
}

ZEV_API int32_t zev_card_set_handler(zev_printer* handle, zev_card_handler handler, void* context) {
  return with_handle(handle, "setting the card handler", ZEV_ERR_ARGUMENT, [&](Printer& p) {
    if (!handler) {
      p.set_card_handler(nullptr);
    } else {
      p.set_card_handler(
          [handle, handler, context](uint32_t tracks) { handler(handle, tracks, context); });
    }
    return ZEV_OK;
  });
}

ZEV_API int32_t zev_card_set_window_message(zev_printer* handle, uint32_t message) {
  return with_handle(handle, "setting the card's window message", ZEV_ERR_ARGUMENT,
                     [&](Printer& p) {
                       p.set_message_number(message);
                       p.set_message_mode(message != 0 ? 1 : 0);
                       return ZEV_OK;
                     });
}

ZEV_API int32_t zev_card_get_window_message(zev_printer* handle, uint32_t* message) {
  return with_handle(handle, "reading the card's window message", ZEV_ERR_ARGUMENT,
                     [&](Printer& p) {
                       if (!message) return ZEV_ERR_ARGUMENT;
                       *message = p.message_mode() != 0 ? p.message_number() : 0;
                       return ZEV_OK;
                     });
}
