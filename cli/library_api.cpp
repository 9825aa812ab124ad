// SPDX-License-Identifier: MIT
// Binds the tool's Api to the library: each call forwards to its zev_ function in
// include/zev.h, on the one handle the tool has open.
#include "library_api.h"

#include "zev.h"

namespace zev::cli {
namespace {

void ZEV_CALL tell_progress(zev_printer*, uint64_t done, uint64_t total, void* context) {
  (*static_cast<RowProgress*>(context))(done, total);
}

class LibraryApi final : public Api {
 public:
  ~LibraryApi() override { close(); }

  int32_t open(const std::string& port, uint32_t timeout_ms) override {
    close();
    return ::zev_open(port.c_str(), timeout_ms, &printer_);
  }
  int32_t close() override {
    if (!printer_) return ZEV_OK;
    const int32_t result = ::zev_close(printer_);
    if (result == ZEV_OK) printer_ = nullptr;
    return result;
  }
  std::string error_message() override { return ::zev_error_message(printer_); }
  int32_t status(int32_t& state, int32_t& battery) override {
    return ::zev_status(printer_, &state, &battery);
  }
  int32_t get_state(int32_t& state) override { return ::zev_get_state(printer_, &state, nullptr); }
  int32_t raw(const uint8_t* command, uint32_t length, uint8_t* reply,
              uint32_t* reply_length) override {
    return ::zev_raw(printer_, command, length, reply, reply_length);
  }
  int32_t print_text(const std::string& text, int32_t align, int32_t attributes,
                     int32_t size) override {
    return ::zev_print_text(printer_, text.c_str(), align, attributes, size);
  }
  int32_t set_code_table(int32_t table) override { return ::zev_set_code_table(printer_, table); }
  int32_t set_international_set(int32_t set) override {
    return ::zev_set_international_set(printer_, set);
  }
  int32_t line_feed(int32_t lines) override { return ::zev_line_feed(printer_, lines); }
  int32_t next_position() override { return ::zev_next_position(printer_); }
  int32_t print_bitmap(const std::string& path, int32_t width, int32_t align,
                       int32_t level) override {
    return ::zev_print_bitmap(printer_, path.c_str(), width, align, level);
  }
  int32_t print_barcode(const std::string& data, int32_t symbology, int32_t height, int32_t width,
                        int32_t align, int32_t hri) override {
    return ::zev_print_barcode(printer_, data.c_str(), symbology, height, width, align, hri);
  }
  int32_t print_image(const std::string& path, int32_t width, int32_t align, int32_t dither,
                      const RowProgress& progress) override {
    // The handler is the call's only: set for it, and taken away after it.
    if (progress) ::zev_set_progress_handler(printer_, tell_progress, const_cast<RowProgress*>(&progress));
    const int32_t result = ::zev_print_image(printer_, path.c_str(), width, align, dither);
    if (progress) ::zev_set_progress_handler(printer_, nullptr, nullptr);
    return result;
  }
  int32_t image_check(const std::string& path) override { return ::zev_image_check(path.c_str()); }
  int32_t barcode_check(const std::string& data, int32_t symbology) override {
    return ::zev_barcode_check(data.c_str(), symbology);
  }
  int32_t card_arm() override { return ::zev_card_arm(printer_); }
  int32_t card_cancel() override { return ::zev_card_cancel(printer_); }
  int32_t card_read_tracks(uint8_t* track1, uint8_t* track2, uint8_t* track3) override {
    return ::zev_card_read_tracks(printer_, track1, track2, track3);
  }
  int32_t card_read_full_track(uint8_t* buffer, uint32_t length) override {
    return ::zev_card_read_full_track(printer_, buffer, length);
  }

 private:
  zev_printer* printer_ = nullptr;
};

}  // namespace

Api& library_api() {
  static LibraryApi api;
  return api;
}

}  // namespace zev::cli
