// SPDX-License-Identifier: MIT
// An in-memory port for unit tests: records what the library writes, answers scripted
// replies on the process clock, and can refuse settings or cut writes short.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zev::test {

using Bytes = std::vector<uint8_t>;

// The bytes of a, then those of b.
inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// "1D 49 41" -> {0x1D, 0x49, 0x41}.
Bytes hex(const std::string& text);
// The bytes of a text, without a terminator.
Bytes text_bytes(const std::string& text);
// "1D 49 41" for a log or a failure message.
std::string to_hex(const Bytes& bytes);

class ScriptedPort final : public platform::Port {
 public:
  // ----- What the port does
  bool settings_readable = true;  // read_settings() result
  bool settings_accepted = true;  // apply_settings() result
  bool timeouts_accepted = true;  // apply_timeouts() result

  // Bytes that become readable delay_ms after now, as one piece.
  void feed(const Bytes& bytes, uint32_t delay_ms = 0);
  // When the bytes written so far end with trigger, the pieces of reply become readable,
  // each delay_ms after the one before (the first delay_ms after the write). A rule fires
  // once unless repeat is set.
  void on_write(const Bytes& trigger, const std::vector<Bytes>& reply_pieces, uint32_t delay_ms = 0,
                bool repeat = false);
  // After this many bytes in total, every write takes only what fits (0: nothing more).
  void accept_only(size_t total_bytes);
  // The n-th write call (counted from 1) takes only `take` bytes.
  void short_write_at(size_t call, size_t take);
  // Without time-outs applied, a read that finds nothing waits this long (fake time).
  uint32_t default_read_wait_ms = 0;
  // What drain() reports still queued: 0, the line took everything.
  size_t drain_leaves = 0;

  // ----- What happened
  Bytes written() const;
  std::vector<size_t> write_calls() const;  // the size asked for in each write call
  std::vector<size_t> read_calls() const;   // the count asked for in each read call
  bool settings_read() const;
  std::optional<platform::LineSettings> settings() const;
  std::optional<platform::Timeouts> timeouts() const;
  int purges() const;
  // How many bytes had been written at each drain() and at each discard_input().
  std::vector<size_t> drains() const;
  std::vector<size_t> discards() const;
  // The length of each pause asked for, in order, whether it ran its length or was cut short.
  std::vector<uint32_t> pauses() const;
  bool cancelled() const;
  size_t pending() const;  // bytes fed but not read yet
  void clear_written();

  // ----- platform::Port
  bool read_settings() override;
  bool apply_settings(const platform::LineSettings& settings) override;
  bool apply_timeouts(const platform::Timeouts& timeouts) override;
  void purge() override;
  void discard_input() override;
  size_t write(const uint8_t* data, size_t count) override;
  size_t drain() override;
  size_t read(uint8_t* buffer, size_t count) override;
  // Runs its length on the process clock unless the port is cancelled.
  bool pause(uint32_t ms) override;
  void cancel() override;
  void resume() override;

 private:
  struct Piece {
    uint32_t ready_at;
    Bytes bytes;
  };
  struct Rule {
    Bytes trigger;
    std::vector<Bytes> pieces;
    uint32_t delay_ms;
    bool repeat;
    bool spent = false;
  };
  void queue_locked(const Bytes& bytes, uint32_t ready_at);

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Piece> input_;
  std::vector<Rule> rules_;
  Bytes written_;
  std::vector<size_t> write_calls_;
  std::vector<size_t> read_calls_;
  std::optional<size_t> accept_limit_;
  std::vector<std::pair<size_t, size_t>> short_writes_;
  bool settings_read_ = false;
  std::optional<platform::LineSettings> settings_;
  std::optional<platform::Timeouts> timeouts_;
  int purges_ = 0;
  std::vector<size_t> drains_;
  std::vector<size_t> discards_;
  std::vector<uint32_t> pauses_;
  bool cancelled_ = false;
};

// Installs an opener that hands out the given port for any name (and records the names
// asked for), and restores the operating system's opener when it goes.
class ScopedPortOpener {
 public:
  explicit ScopedPortOpener(std::shared_ptr<ScriptedPort> port);
  ~ScopedPortOpener();
  // Makes the next opens fail, as a device that does not exist.
  void fail_opens(bool fail) {
    fail_->problem = fail ? platform::OpenProblem::kMissing : platform::OpenProblem::kNone;
  }
  // Makes the next opens fail for this reason (kNone: they open again).
  void fail_opens_with(const platform::OpenFailure& failure) { *fail_ = failure; }
  const std::vector<std::u16string>& names() const { return *names_; }
  const std::vector<bool>& serial_flags() const { return *serial_; }

 private:
  std::shared_ptr<platform::OpenFailure> fail_ = std::make_shared<platform::OpenFailure>();
  std::shared_ptr<std::vector<std::u16string>> names_ =
      std::make_shared<std::vector<std::u16string>>();
  std::shared_ptr<std::vector<bool>> serial_ = std::make_shared<std::vector<bool>>();
};

}  // namespace zev::test
