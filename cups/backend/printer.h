// SPDX-License-Identifier: MIT
// The printer as the backend uses it: open, status, print, close. ZevPrinter is the one
// place that calls the library; the job loop sees only this interface, so that tests can
// stand in for the printer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zev::cups {

class Printer {
 public:
  virtual ~Printer() = default;
  // Opens the port (the library's descriptor, e.g. "COM1:") with the handshake: 0, or the
  // library's result code.
  virtual int32_t open(const std::string& port, uint32_t timeout_ms) = 0;
  // Asks the printer for its state and battery digit: 0 when it answered.
  virtual int32_t status(int32_t& state, int32_t& battery) = 0;
  // Sends the printer's commands (raster bands, feeds) as they are: 0 when all went out.
  virtual int32_t print(const uint8_t* data, size_t size) = 0;
  virtual void close() = 0;
};

// The printer through libzev.
class ZevPrinter final : public Printer {
 public:
  ~ZevPrinter() override;
  int32_t open(const std::string& port, uint32_t timeout_ms) override;
  int32_t status(int32_t& state, int32_t& battery) override;
  int32_t print(const uint8_t* data, size_t size) override;
  void close() override;

 private:
  bool open_ = false;
};

}  // namespace zev::cups
