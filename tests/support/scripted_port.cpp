// SPDX-License-Identifier: MIT
// The scripted in-memory port.
#include "support/scripted_port.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace zev::test {

Bytes hex(const std::string& text) {
  Bytes out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) throw std::invalid_argument("odd hex text: " + text);
    out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string to_hex(const Bytes& bytes) {
  std::string out;
  char piece[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(piece, sizeof piece, i ? " %02X" : "%02X", bytes[i]);
    out += piece;
  }
  return out;
}

namespace {
bool reached(uint32_t at, uint32_t now) { return static_cast<int32_t>(now - at) >= 0; }
}  // namespace

void ScriptedPort::queue_locked(const Bytes& bytes, uint32_t ready_at) {
  auto it = std::find_if(input_.begin(), input_.end(), [&](const Piece& p) {
    return static_cast<int32_t>(p.ready_at - ready_at) > 0;
  });
  input_.insert(it, Piece{ready_at, bytes});
  cv_.notify_all();
}

void ScriptedPort::feed(const Bytes& bytes, uint32_t delay_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_locked(bytes, platform::tick_count() + delay_ms);
}

void ScriptedPort::on_write(const Bytes& trigger, const std::vector<Bytes>& reply_pieces,
                            uint32_t delay_ms, bool repeat) {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_.push_back(Rule{trigger, reply_pieces, delay_ms, repeat});
}

void ScriptedPort::accept_only(size_t total_bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  accept_limit_ = total_bytes;
}

void ScriptedPort::short_write_at(size_t call, size_t take) {
  std::lock_guard<std::mutex> lock(mutex_);
  short_writes_.emplace_back(call, take);
}

Bytes ScriptedPort::written() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return written_;
}
std::vector<size_t> ScriptedPort::write_calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return write_calls_;
}
std::vector<size_t> ScriptedPort::read_calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return read_calls_;
}
bool ScriptedPort::settings_read() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_read_;
}
std::optional<platform::LineSettings> ScriptedPort::settings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_;
}
std::optional<platform::Timeouts> ScriptedPort::timeouts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return timeouts_;
}
int ScriptedPort::purges() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return purges_;
}
std::vector<size_t> ScriptedPort::drains() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return drains_;
}
std::vector<size_t> ScriptedPort::discards() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return discards_;
}
std::vector<uint32_t> ScriptedPort::pauses() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pauses_;
}
bool ScriptedPort::cancelled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cancelled_;
}
size_t ScriptedPort::pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const Piece& p : input_) n += p.bytes.size();
  return n;
}
void ScriptedPort::clear_written() {
  std::lock_guard<std::mutex> lock(mutex_);
  written_.clear();
  write_calls_.clear();
}

bool ScriptedPort::read_settings() {
  std::lock_guard<std::mutex> lock(mutex_);
  settings_read_ = true;
  return settings_readable;
}

bool ScriptedPort::apply_settings(const platform::LineSettings& settings) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!settings_accepted) return false;
  settings_ = settings;
  return true;
}

bool ScriptedPort::apply_timeouts(const platform::Timeouts& timeouts) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!timeouts_accepted) return false;
  timeouts_ = timeouts;
  return true;
}

void ScriptedPort::purge() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++purges_;
}

void ScriptedPort::discard_input() {
  std::lock_guard<std::mutex> lock(mutex_);
  discards_.push_back(written_.size());
  const uint32_t now = platform::tick_count();
  while (!input_.empty() && reached(input_.front().ready_at, now)) input_.pop_front();
}

size_t ScriptedPort::drain() {
  std::lock_guard<std::mutex> lock(mutex_);
  drains_.push_back(written_.size());
  return drain_leaves;
}

size_t ScriptedPort::write(const uint8_t* data, size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  write_calls_.push_back(count);
  size_t take = count;
  if (accept_limit_) take = std::min(take, *accept_limit_ > written_.size()
                                               ? *accept_limit_ - written_.size() : size_t{0});
  for (const auto& [call, limit] : short_writes_) {
    if (call == write_calls_.size()) take = std::min(take, limit);
  }
  written_.insert(written_.end(), data, data + take);
  const uint32_t now = platform::tick_count();
  for (Rule& rule : rules_) {
    if (rule.spent || rule.trigger.size() > written_.size()) continue;
    if (!std::equal(rule.trigger.rbegin(), rule.trigger.rend(), written_.rbegin())) continue;
    uint32_t at = now;
    for (const Bytes& piece : rule.pieces) {
      at += rule.delay_ms;
      queue_locked(piece, at);
    }
    rule.spent = !rule.repeat;
  }
  return take;
}

size_t ScriptedPort::read(uint8_t* buffer, size_t count) {
  std::unique_lock<std::mutex> lock(mutex_);
  read_calls_.push_back(count);
  if (count == 0) return 0;
  uint32_t wait = default_read_wait_ms;
  if (timeouts_) {
    wait = timeouts_->read_total_multiplier * static_cast<uint32_t>(count) +
           timeouts_->read_total_constant;
  }
  auto ready = [this] {
    return cancelled_ || (!input_.empty() && reached(input_.front().ready_at, platform::tick_count()));
  };
  if (!ready()) platform::clock().wait_for(cv_, lock, wait, ready);
  if (cancelled_) return 0;
  size_t got = 0;
  const uint32_t now = platform::tick_count();
  while (got < count && !input_.empty() && reached(input_.front().ready_at, now)) {
    Piece& piece = input_.front();
    size_t take = std::min(count - got, piece.bytes.size());
    if (take) std::memcpy(buffer + got, piece.bytes.data(), take);
    got += take;
    piece.bytes.erase(piece.bytes.begin(), piece.bytes.begin() + static_cast<long>(take));
    if (piece.bytes.empty()) input_.pop_front();
  }
  return got;
}

bool ScriptedPort::pause(uint32_t ms) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pauses_.push_back(ms);
    if (cancelled_) return false;
  }
  platform::sleep_ms(ms);
  return true;
}

void ScriptedPort::cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  cancelled_ = true;
  cv_.notify_all();
}

void ScriptedPort::resume() {
  std::lock_guard<std::mutex> lock(mutex_);
  cancelled_ = false;
}

}  // namespace zev::test
