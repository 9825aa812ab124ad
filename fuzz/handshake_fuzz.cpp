// SPDX-License-Identifier: MIT
// Fuzzes the opening handshake: a scripted printer answers each query with fuzzed bytes,
// in fuzzed pieces and delays, on a fake clock. The handshake must end within its time
// limits with 0, 300 or 301, never read past a buffer, and send only the queries it may.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "printer/handshake.h"
#include "support/fake_clock.h"
#include "support/scripted_port.h"

namespace {

using zev::test::Bytes;

// Input layout: one control byte, then for each of the five queries (version, card reader,
// option, track settings) a length byte and that many reply bytes. Missing parts are empty.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  Bytes chunk() {
    size_t n = byte();
    if (n > size_ - pos_) n = size_ - pos_;
    Bytes out(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Splits a reply into two pieces at the given point, so that some arrive in parts.
std::vector<Bytes> pieces(const Bytes& reply, uint8_t split) {
  if (reply.empty()) return {};
  const size_t at = split % (reply.size() + 1);
  if (at == 0 || at == reply.size()) return {reply};
  return {Bytes(reply.begin(), reply.begin() + static_cast<long>(at)),
          Bytes(reply.begin() + static_cast<long>(at), reply.end())};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const uint8_t control = in.byte();
  const Bytes version = in.chunk();
  const Bytes msr = in.chunk();
  const Bytes option = in.chunk();
  const Bytes track = in.chunk();
  const uint32_t delay = (control & 0x0F) * 40;  // 0 to 600 ms between pieces

  zev::test::FakeClock clock;
  auto port = std::make_shared<zev::test::ScriptedPort>();
  port->on_write(zev::test::hex("1D 49 41"), pieces(version, control), delay);
  port->on_write(zev::test::hex("1B 4D 49"), pieces(msr, control >> 4), delay);
  port->on_write(zev::test::hex("08 5E 45 02 00 04 08"), pieces(option, control), delay);
  for (const char* query :
       {"08 4D 53 02 00 34 31", "08 4D 53 02 00 34 32", "08 4D 53 02 00 34 33"}) {
    port->on_write(zev::test::hex(query), pieces(track, control >> 4), delay);
  }

  zev::Link link(port, 1000);
  const uint32_t start = clock.now_ms();
  const zev::Handshake handshake = zev::run_handshake(link);
  const int result = handshake.result;
  const uint32_t took = clock.now_ms() - start;

  if (result != ZEV_OK && result != ZEV_ERR_WRITE && result != ZEV_ERR_REPLY) std::abort();
  // Every wait is bounded: 3000 + 200 + 5000 + 50 + 3 x 1400 ms, and one Read beyond each.
  if (took > 3000 + 200 + 5000 + 50 + 3 * 1400 + 1000) std::abort();
  for (size_t asked : port->read_calls()) {
    if (asked > 40) std::abort();
  }
  // The handshake starts with the wake-up and the version query, whatever comes back.
  const Bytes written = port->written();
  if (written.size() < 258 || written[255] != 0x1D) std::abort();
  if (result == ZEV_OK) {
    // Only the full-track option leads to the track-setting queries (three of 7 bytes).
    const size_t base = static_cast<uint32_t>(handshake.facts.firmware) > 20000 ? 268 : 261;
    const size_t expected = handshake.facts.reader_option == 2 ? base + 21 : base;
    if (written.size() != expected) std::abort();
  }

  // The version number parse on the raw reply, terminated.
  Bytes text = version;
  text.push_back(0);
  (void)zev::firmware_number(reinterpret_cast<const char*>(text.data()));
  return 0;
}
