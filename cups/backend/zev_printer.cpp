// SPDX-License-Identifier: MIT
// ZevPrinter on a printer handle (one job per backend process): zev_open with the handshake,
// the state from zev_status, the printer's commands through zev_raw unexamined, and
// zev_error_message for what went wrong.
#include <zev.h>

#include <algorithm>

#include "printer.h"

namespace zev::cups {
namespace {
// Each zev_raw call takes at most this many bytes.
constexpr size_t kPiece = 64 * 1024;
}  // namespace

ZevPrinter::~ZevPrinter() { close(); }

int32_t ZevPrinter::failed(int32_t result) {
  if (result != ZEV_OK) message_ = zev_error_message(handle_);
  return result;
}

int32_t ZevPrinter::open(const std::string& port, uint32_t timeout_ms) {
  close();
  // With no handle, zev_error_message answers for this thread's failed zev_open.
  return failed(zev_open(port.c_str(), timeout_ms, &handle_));
}

int32_t ZevPrinter::status(int32_t& state, int32_t& battery) {
  return failed(zev_status(handle_, &state, &battery));
}

int32_t ZevPrinter::print(const uint8_t* data, size_t size) {
  while (size > 0) {
    const size_t piece = std::min(size, kPiece);
    const int32_t result = zev_raw(handle_, data, static_cast<uint32_t>(piece), nullptr, nullptr);
    if (result != ZEV_OK) return failed(result);
    data += piece;
    size -= piece;
  }
  return ZEV_OK;
}

void ZevPrinter::close() {
  if (handle_) zev_close(handle_);
  handle_ = nullptr;
}

}  // namespace zev::cups
