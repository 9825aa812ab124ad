// SPDX-License-Identifier: MIT
// The virtual printer's insides, shared by its state (virtual_printer.cpp) and its I/O thread
// over the pseudo-terminal and the TCP port (printer_io.cpp). Not part of its interface.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/escpos_interpreter.h"
#include "sim/pty_line.h"
#include "sim/tcp_port.h"
#include "sim/virtual_printer.h"

namespace zev::sim {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct VirtualPrinter::Impl : InterpreterHost {
  // The two ways in: replies go back on the link their query came on; card packets and
  // everything else go to the pseudo-terminal.
  enum Link { kPty = 0, kTcp = 1 };
  struct Chunk {
    Bytes bytes;
    Clock::time_point due;
    // For the later pieces of one reply or packet: the gap after the previous piece went out,
    // so that a late piece never closes up on the one before it.
    std::optional<milliseconds> after_previous;
  };

  explicit Impl(Options o);
  ~Impl() override { shutdown(); }

  void shutdown();
  void run();
  int link_fd(Link link) const;
  // Reads at most `allowed` bytes into the interpreter: the count, 0 when none were waiting,
  // -1 when the link has ended.
  ssize_t read_input(Link link, size_t allowed);
  size_t bytes_waiting(Link link) const;  // bytes the host has written, not yet read
  // Reads what the host has already sent before a caller looks at the reader's state.
  void catch_up();
  void write_output(Link link);
  void hang_up_pty();
  void accept_tcp();
  void drop_tcp(const std::string& why);
  void clear_output(Link link);  // with mu held
  void notify();
  // A page is finished (cut, ended or cut by hand): written to the PNG file and kept.
  void page_finished();
  void end_job();  // a TCP connection has closed
  void wake();
  void run_on_thread(const std::function<void()>& task);
  void add_log(const std::string& line);  // with mu held
  void enqueue(Link to, const Bytes& bytes, int pieces, milliseconds gap, milliseconds delay);
  bool armed_locked() const;
  void reply(ReplyKinds kind, Bytes bytes);  // with mu held: applies the faults, queues it
  std::string reader_command(DeviceRequest what, int arg);  // with mu held
  Outcome send_packet(const Bytes& bytes, Pieces pieces, const std::string& words);

  void log(std::string line) override {
    std::lock_guard<std::mutex> lock(mu);
    add_log(line);
  }
  void request(DeviceRequest what, int arg) override;

  Options options;
  mutable std::mutex mu;
  Profile profile;
  ReplyKinds silent = 0;
  ReplyKinds garble = 0;
  ReplyKinds short_reply = 0;
  milliseconds delay{0};
  int split_pieces = 1;
  milliseconds split_gap{20};
  int throttle = 0;  // bytes per second; 0 reads as fast as bytes come
  bool armed_by_command = false;
  bool reader_asked = false;  // ESC M I answered: readers that arm without a command are armed
  Bytes received;             // with keep_records
  size_t received_count = 0;  // every byte, kept or not
  std::vector<std::string> log_store;  // with keep_records
  std::vector<PaperPage> pages;        // finished, with keep_pages
  std::vector<std::string> page_log;   // of the page in progress, with keep_pages
  size_t page_log_left_out = 0;
  size_t kept_page_bytes = 0;
  std::deque<Chunk> out[2];   // by link
  size_t queued[2] = {0, 0};  // bytes in out[link]
  // The TCP client's replies went over kMaxUnreadReplyBytes: it is dropped after this read.
  bool tcp_overflow = false;
  std::deque<std::function<void()>> tasks;
  FILE* capture = nullptr;
  FILE* log_file = nullptr;
  std::unique_ptr<PtyLine> pty;  // the printer's thread uses it; null after stop
  std::string device;
  std::unique_ptr<TcpPort> tcp;  // with --tcp
  std::string tcp_peer;
  Clock::time_point tcp_active;  // the client's last byte in or out
  Link feeding = kPty;           // where the bytes being interpreted came from
  int wake_pipe[2] = {-1, -1};
  std::atomic<bool> stopping{false};
  std::atomic<bool> hung{false};
  bool thread_done = false;  // with mu: tasks now run on the caller's thread
  bool shut = false;
  std::thread thread;
  std::thread::id thread_id;

  std::mutex note_mu;
  std::condition_variable note_cv;
  uint64_t generation = 0;

  Interpreter interpreter;
  Clock::time_point last_input = Clock::now();
  bool paper_was_out = false;
  // The throttled line: when it has carried the last byte read, and whether it was quiet
  // (nothing waiting) when last looked at.
  Clock::time_point line_time;
  bool line_idle = true;
};

}  // namespace zev::sim
