// SPDX-License-Identifier: MIT
// Binds the tool's Api to the library: each call forwards to its function in include/zev.h.
#include "library_api.h"

#include <dlfcn.h>

#include <filesystem>

#include "zev.h"

namespace zev::cli {
namespace {

class LibraryApi final : public Api {
 public:
  int32_t PrinterOpen(const std::u16string& port, uint32_t timeout_ms) override {
    return ::PrinterOpen(port.c_str(), timeout_ms);
  }
  int32_t PrinterClose() override { return ::PrinterClose(); }
  int32_t CheckPrinter() override { return ::CheckPrinter(); }
  int32_t GetStat() override { return ::GetStat(); }
  int32_t GetPowerValue() override { return ::GetPowerValue(); }
  int32_t DirectIO(const uint8_t* command, uint32_t command_length, uint8_t* reply,
                   uint32_t* reply_length) override {
    return ::DirectIO(command, command_length, reply, reply_length);
  }
  int32_t PrintText(const std::u16string& text, int32_t alignment, int32_t attribute,
                    int32_t size) override {
    return ::PrintText(text.c_str(), alignment, attribute, size);
  }
  void SetCharacterSet(int32_t table) override { ::SetCharacterSet(table); }
  void SetInterChrSet(int32_t set) override { ::SetInterChrSet(set); }
  int32_t LineFeed(int32_t lines) override { return ::LineFeed(lines); }
  int32_t NextPrintPos() override { return ::NextPrintPos(); }
  int32_t PrintBitmap(const std::u16string& path, int32_t width, int32_t alignment,
                      int32_t level) override {
    return ::PrintBitmap(path.c_str(), width, alignment, level);
  }
  int32_t PrintBarcode(const std::string& data, int32_t symbology, int32_t height, int32_t width,
                       int32_t alignment, int32_t text_position) override {
    return ::PrintBarcode(data.c_str(), symbology, height, width, alignment, text_position);
  }
  int32_t BarcodeCheck(const std::string& data, int32_t symbology) override {
    return ::zev_barcode_check(data.c_str(), symbology);
  }
  int32_t MsrReadReady() override { return ::MsrReadReady(); }
  int32_t MsrReadCancel() override { return ::MsrReadCancel(); }
  int32_t MsrReadTrack(uint8_t* track1, uint8_t* track2, uint8_t* track3) override {
    return ::MsrReadTrack(track1, track2, track3);
  }
  int32_t MsrReadFullTrack(uint8_t* buffer, uint32_t length) override {
    return ::MsrReadFullTrack(buffer, length);
  }
};

}  // namespace

Api& library_api() {
  static LibraryApi api;
  return api;
}

std::string library_version() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&::PrinterOpen), &info) == 0 || !info.dli_fname) {
    return "(not found)";
  }
  std::error_code error;
  const std::filesystem::path file = std::filesystem::canonical(info.dli_fname, error);
  const std::string name = (error ? std::filesystem::path(info.dli_fname) : file).filename();
  const size_t so = name.find(".so.");
  if (name.rfind("libzev", 0) == 0 && so != std::string::npos) return name.substr(so + 4);
  return "at " + (error ? std::string(info.dli_fname) : file.string());
}

}  // namespace zev::cli
