// SPDX-License-Identifier: MIT
// A fake printer behind the tool's Api: records every call as text and answers with results
// a test sets; its clock moves only when the tool waits.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "api.h"
#include "tool.h"
#include "zev.h"

namespace zev::cli::test {

class FakeApi : public Api {
 public:
  std::vector<std::string> calls;
  std::map<std::string, int32_t> results;  // by function name; 0 when not set
  int32_t state = ZEV_STATE_READY;
  int32_t power = 5;
  std::vector<uint8_t> reply;  // zev_raw's reply
  uint64_t now = 0;            // the fake clock, in ms
  uint64_t call_ms = 0;        // how long each recorded call takes on it
  // zev_card_read_tracks: results to give in turn (603 when they run out), and the tracks to
  // copy.
  std::vector<int32_t> track_results;
  std::string tracks[3];
  std::vector<uint8_t> record;  // copied to buffer 1 instead, when not empty
  std::vector<int32_t> full_track_results;
  std::string full_track;
  std::function<void()> on_wait;          // called at each zev_card_read_tracks wait
  uint64_t image_rows = 100;  // the rows a printed image tells as its progress
  std::vector<std::string> image_checks;  // zev_image_check calls, which need no printer
  std::map<std::string, int32_t> image_check_results;  // by path, before results
  std::vector<std::string> barcode_checks;  // zev_barcode_check calls, which need no printer
  int32_t table = 0;                        // the last zev_set_code_table
  std::vector<std::pair<int32_t, std::string>> texts;  // zev_print_text's texts, with table
  // The library's message: what the last call that failed answered, as "zev_line_feed
  // answered 32", unless messages names the call.
  std::string message;
  std::map<std::string, std::string> messages;

  // What the function answers: the result set for it, its message kept when it fails.
  int32_t answer(const std::string& name, int32_t fallback = ZEV_OK) {
    auto it = results.find(name);
    const int32_t r = it == results.end() ? fallback : it->second;
    if (r != ZEV_OK) fail(name, r);
    return r;
  }
  int32_t fail(const std::string& name, int32_t r) {
    auto it = messages.find(name);
    message = it != messages.end() ? it->second : name + " answered " + std::to_string(r);
    return r;
  }
  // Printing refuses with 32 while the state is not ready.
  int32_t printing(const std::string& name) {
    return state == ZEV_STATE_READY ? answer(name) : fail(name, ZEV_ERR_NOT_READY);
  }
  template <class... T>
  void record_call(const std::string& name, const T&... args) {
    std::ostringstream s;
    s << name << "(";
    bool first = true;
    ((s << (first ? "" : ",") << args, first = false), ...);
    s << ")";
    calls.push_back(s.str());
    now += call_ms;
  }

  int32_t open(const std::string& port, uint32_t timeout) override {
    record_call("zev_open", port, timeout);
    return answer("zev_open");
  }
  int32_t close() override {
    record_call("zev_close");
    return ZEV_OK;
  }
  std::string error_message() override { return message; }
  int32_t status(int32_t& out_state, int32_t& battery) override {
    record_call("zev_status");
    const int32_t r = answer("zev_status");
    if (r != ZEV_OK) state = ZEV_STATE_UNKNOWN;
    out_state = state;
    battery = power;
    return r;
  }
  int32_t get_state(int32_t& out_state) override {
    out_state = state;
    return ZEV_OK;
  }
  int32_t raw(const uint8_t* command, uint32_t length, uint8_t* out,
              uint32_t* reply_length) override {
    std::ostringstream hex;
    for (uint32_t i = 0; i < length; ++i) hex << (i ? " " : "") << std::hex << int(command[i]);
    record_call("zev_raw", hex.str(), *reply_length);
    const uint32_t n = std::min<uint32_t>(*reply_length, static_cast<uint32_t>(reply.size()));
    if (n) std::memcpy(out, reply.data(), n);
    if (*reply_length) *reply_length = n;
    return answer("zev_raw");
  }
  int32_t print_text(const std::string& text, int32_t align, int32_t attributes,
                     int32_t size) override {
    record_call("zev_print_text", text, align, attributes, size);
    texts.emplace_back(table, text);
    return printing("zev_print_text");
  }
  int32_t set_code_table(int32_t number) override {
    record_call("zev_set_code_table", number);
    table = number;
    return ZEV_OK;
  }
  int32_t set_international_set(int32_t set) override {
    record_call("zev_set_international_set", set);
    return ZEV_OK;
  }
  int32_t line_feed(int32_t lines) override {
    record_call("zev_line_feed", lines);
    return printing("zev_line_feed");
  }
  int32_t next_position() override {
    record_call("zev_next_position");
    return printing("zev_next_position");
  }
  int32_t print_bitmap(const std::string& path, int32_t width, int32_t align,
                       int32_t level) override {
    record_call("zev_print_bitmap", path, width, align, level);
    return printing("zev_print_bitmap");
  }
  int32_t print_barcode(const std::string& data, int32_t symbology, int32_t height, int32_t width,
                        int32_t align, int32_t hri) override {
    record_call("zev_print_barcode", data, symbology, height, width, align, hri);
    return printing("zev_print_barcode");
  }
  int32_t print_image(const std::string& path, int32_t width, int32_t align, int32_t dither,
                      const RowProgress& progress) override {
    record_call("zev_print_image", path, width, align, dither);
    const int32_t result = printing("zev_print_image");
    if (progress && result == ZEV_OK) progress(image_rows, image_rows);
    return result;
  }
  int32_t image_check(const std::string& path) override {
    image_checks.push_back(path);
    auto it = image_check_results.find(path);
    if (it != image_check_results.end() && it->second != ZEV_OK) {
      return fail("zev_image_check", it->second);
    }
    return answer("zev_image_check");
  }
  int32_t barcode_check(const std::string& data, int32_t symbology) override {
    barcode_checks.push_back(data + "," + std::to_string(symbology));
    return answer("zev_barcode_check");
  }
  int32_t card_arm() override {
    record_call("zev_card_arm");
    const int32_t r = answer("zev_card_arm");
    if (r == ZEV_OK) state = ZEV_STATE_MSR_ARMED;
    return r;
  }
  int32_t card_cancel() override {
    record_call("zev_card_cancel");
    if (state != ZEV_STATE_MSR_ARMED) return fail("zev_card_cancel", ZEV_ERR_MSR_NOT_ARMED);
    state = ZEV_STATE_READY;
    return answer("zev_card_cancel");
  }
  int32_t card_read_tracks(uint8_t* t1, uint8_t* t2, uint8_t* t3) override {
    record_call("zev_card_read_tracks");
    int32_t r = ZEV_ERR_MSR_NO_DATA;
    if (!track_results.empty()) {
      r = track_results.front();
      track_results.erase(track_results.begin());
    }
    if (r == ZEV_ERR_MSR_NO_DATA) {
      now += 500;  // the library waits up to 500 ms for the card event
      if (on_wait) on_wait();
      return fail("zev_card_read_tracks", r);
    }
    if (r != ZEV_OK) return fail("zev_card_read_tracks", r);
    if (!record.empty()) {
      std::memcpy(t1, record.data(), record.size());
      return ZEV_OK;  // the enciphered record leaves the reader armed
    }
    uint8_t* buffers[3] = {t1, t2, t3};
    for (int i = 0; i < 3; ++i) std::memcpy(buffers[i], tracks[i].data(), tracks[i].size());
    if (!tracks[0].empty() || !tracks[1].empty() || !tracks[2].empty()) state = ZEV_STATE_READY;
    return ZEV_OK;
  }
  int32_t card_read_full_track(uint8_t* buffer, uint32_t length) override {
    record_call("zev_card_read_full_track", length);
    int32_t r = full_track.empty() ? ZEV_ERR_MSR_NO_DATA : ZEV_OK;
    if (!full_track_results.empty()) {
      r = full_track_results.front();
      full_track_results.erase(full_track_results.begin());
    }
    if (r != ZEV_OK) return fail("zev_card_read_full_track", r);
    std::memcpy(buffer, full_track.data(), full_track.size());
    return ZEV_OK;
  }
};

// The tool run against a FakeApi, with what it printed.
struct ToolRun {
  FakeApi api;
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  std::atomic<bool> interrupted{false};
  std::vector<std::string> control_lines;  // sent to the virtual printer's control socket
  std::string control_answer = "ok";
  Environment env;

  ToolRun() {
    env.in = &in;
    env.out = &out;
    env.err = &err;
    env.interrupted = &interrupted;
    env.now_ms = [this] { return api.now; };
    env.sleep_ms = [this](uint32_t ms) { api.now += ms; };
    env.sim_control = [this](const std::string& socket, const std::string& line) {
      control_lines.push_back(socket + " " + line);
      return std::optional<std::string>(control_answer);
    };
    env.default_logo = "/usr/share/zev/logo.bmp";
    env.library_version = "9.8.7";
  }
  int run(std::vector<std::string> args) { return run_tool(args, api, env); }
};

}  // namespace zev::cli::test
