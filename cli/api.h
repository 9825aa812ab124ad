// SPDX-License-Identifier: MIT
// The library functions the tool calls, behind an interface: the tool's program binds it to
// the library (library_api.cpp); the tool's unit tests bind it to a fake printer.
#pragma once

#include <cstdint>
#include <string>

namespace zev::cli {

class Api {
 public:
  virtual ~Api() = default;
  virtual int32_t PrinterOpen(const std::u16string& port, uint32_t timeout_ms) = 0;
  virtual int32_t PrinterClose() = 0;
  virtual int32_t CheckPrinter() = 0;
  virtual int32_t GetStat() = 0;
  virtual int32_t GetPowerValue() = 0;
  // Sends command; reads up to *reply_length bytes into reply, storing the count read.
  virtual int32_t DirectIO(const uint8_t* command, uint32_t command_length, uint8_t* reply,
                           uint32_t* reply_length) = 0;
  virtual int32_t PrintText(const std::u16string& text, int32_t alignment, int32_t attribute,
                            int32_t size) = 0;
  virtual void SetCharacterSet(int32_t table) = 0;
  virtual void SetInterChrSet(int32_t set) = 0;
  virtual int32_t LineFeed(int32_t lines) = 0;
  virtual int32_t NextPrintPos() = 0;
  virtual int32_t PrintBitmap(const std::u16string& path, int32_t width, int32_t alignment,
                              int32_t level) = 0;
  virtual int32_t PrintBarcode(const std::string& data, int32_t symbology, int32_t height,
                               int32_t width, int32_t alignment, int32_t text_position) = 0;
  // 0 when PrintBarcode would accept the data for the symbology, 500 otherwise; needs no
  // printer and sends nothing.
  virtual int32_t BarcodeCheck(const std::string& data, int32_t symbology) = 0;
  virtual int32_t MsrReadReady() = 0;
  virtual int32_t MsrReadCancel() = 0;
  // Three buffers of 286 bytes (the enciphered record needs 286; tracks take 200).
  virtual int32_t MsrReadTrack(uint8_t* track1, uint8_t* track2, uint8_t* track3) = 0;
  virtual int32_t MsrReadFullTrack(uint8_t* buffer, uint32_t length) = 0;
};

}  // namespace zev::cli
