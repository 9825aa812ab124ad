// SPDX-License-Identifier: MIT
// The printer as the backend uses it: open, status, print, close, and the library's words for
// the last failure. ZevPrinter is the one place that calls the library; the job loop sees only
// this interface, so that tests can stand in for the printer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct zev_printer;

namespace zev::cups {

class Printer {
 public:
  virtual ~Printer() = default;
  // Opens the port (the library's descriptor, e.g. "COM1:") with the handshake: ZEV_OK, or
  // the library's result code.
  virtual int32_t open(const std::string& port, uint32_t timeout_ms) = 0;
  // Asks the printer for its state (ZEV_STATE_...) and battery digit: ZEV_OK when it answered.
  virtual int32_t status(int32_t& state, int32_t& battery) = 0;
  // Sends the printer's commands (raster bands, feeds) as they are: ZEV_OK when all went out.
  virtual int32_t print(const uint8_t* data, size_t size) = 0;
  // One line in words about the last failed open, status or print: what failed, the device,
  // what to try; "" when none failed.
  virtual std::string error_message() const = 0;
  virtual void close() = 0;
};

// The printer through a handle of libzev.
class ZevPrinter final : public Printer {
 public:
  ZevPrinter() = default;
  ZevPrinter(const ZevPrinter&) = delete;
  ZevPrinter& operator=(const ZevPrinter&) = delete;
  ~ZevPrinter() override;
  int32_t open(const std::string& port, uint32_t timeout_ms) override;
  int32_t status(int32_t& state, int32_t& battery) override;
  int32_t print(const uint8_t* data, size_t size) override;
  std::string error_message() const override { return message_; }
  void close() override;

 private:
  // Keeps the library's message of a failed call (it stays valid only until this thread asks
  // again) and passes the result on.
  int32_t failed(int32_t result);

  zev_printer* handle_ = nullptr;
  std::string message_;
};

}  // namespace zev::cups
