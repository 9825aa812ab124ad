// SPDX-License-Identifier: MIT
// A fake printer behind the tool's Api: records every call as text and answers with results
// a test sets; its clock moves only when the tool waits.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "api.h"
#include "tool.h"

namespace zev::cli::test {

class FakeApi : public Api {
 public:
  std::vector<std::string> calls;
  std::map<std::string, int32_t> results;  // by function name; 0 when not set
  int32_t state = 0;
  int32_t power = 5;
  std::vector<uint8_t> reply;  // DirectIO's reply
  uint64_t now = 0;            // the fake clock, in ms
  // MsrReadTrack: results to give in turn (603 when they run out), and the tracks to copy.
  std::vector<int32_t> track_results;
  std::string tracks[3];
  std::vector<uint8_t> record;  // copied to buffer 1 instead, when not empty
  std::vector<int32_t> full_track_results;
  std::string full_track;
  std::function<void()> on_wait;              // called at each MsrReadTrack wait
  std::vector<std::vector<uint8_t>> bitmaps;  // the files PrintBitmap was given, as they were
  std::vector<std::string> code_pages;        // ZEV_CODEPAGE at each PrintText ("-" unset)
  std::vector<std::string> barcode_checks;    // BarcodeCheck calls, which need no printer
  int32_t table = 0;                          // the last SetCharacterSet
  std::vector<std::pair<int32_t, std::u16string>> texts;  // PrintText's texts, with table

  int32_t result(const std::string& name) {
    auto it = results.find(name);
    return it == results.end() ? 0 : it->second;
  }
  static std::string narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
  }
  template <class... T>
  void record_call(const std::string& name, const T&... args) {
    std::ostringstream s;
    s << name << "(";
    bool first = true;
    ((s << (first ? "" : ",") << args, first = false), ...);
    s << ")";
    calls.push_back(s.str());
  }

  int32_t PrinterOpen(const std::u16string& port, uint32_t timeout) override {
    record_call("PrinterOpen", narrow(port), timeout);
    return result("PrinterOpen");
  }
  int32_t PrinterClose() override {
    record_call("PrinterClose");
    return 0;
  }
  int32_t CheckPrinter() override {
    record_call("CheckPrinter");
    const int32_t r = result("CheckPrinter");
    if (r != 0) state = 32;
    return r;
  }
  int32_t GetStat() override { return state; }
  int32_t GetPowerValue() override { return power; }
  int32_t DirectIO(const uint8_t* command, uint32_t length, uint8_t* out,
                   uint32_t* reply_length) override {
    std::ostringstream hex;
    for (uint32_t i = 0; i < length; ++i) hex << (i ? " " : "") << std::hex << int(command[i]);
    record_call("DirectIO", hex.str(), *reply_length);
    const uint32_t n = std::min<uint32_t>(*reply_length, static_cast<uint32_t>(reply.size()));
    if (n) std::memcpy(out, reply.data(), n);
    if (*reply_length) *reply_length = n;
    return result("DirectIO");
  }
  int32_t PrintText(const std::u16string& text, int32_t alignment, int32_t attribute,
                    int32_t size) override {
    record_call("PrintText", narrow(text), alignment, attribute, size);
    texts.emplace_back(table, text);
    const char* code_page = std::getenv("ZEV_CODEPAGE");
    code_pages.push_back(code_page ? code_page : "-");
    return state == 0 ? result("PrintText") : 32;
  }
  void SetCharacterSet(int32_t number) override {
    record_call("SetCharacterSet", number);
    table = number;
  }
  void SetInterChrSet(int32_t set) override { record_call("SetInterChrSet", set); }
  int32_t LineFeed(int32_t lines) override {
    record_call("LineFeed", lines);
    return state == 0 ? result("LineFeed") : 32;
  }
  int32_t NextPrintPos() override {
    record_call("NextPrintPos");
    return state == 0 ? result("NextPrintPos") : 32;
  }
  int32_t PrintBitmap(const std::u16string& path, int32_t width, int32_t alignment,
                      int32_t level) override {
    record_call("PrintBitmap", narrow(path), width, alignment, level);
    std::ifstream file(narrow(path), std::ios::binary);
    bitmaps.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return state == 0 ? result("PrintBitmap") : 32;
  }
  int32_t PrintBarcode(const std::string& data, int32_t symbology, int32_t height, int32_t width,
                       int32_t alignment, int32_t text_position) override {
    record_call("PrintBarcode", data, symbology, height, width, alignment, text_position);
    return state == 0 ? result("PrintBarcode") : 32;
  }
  int32_t BarcodeCheck(const std::string& data, int32_t symbology) override {
    barcode_checks.push_back(data + "," + std::to_string(symbology));
    return result("BarcodeCheck");
  }
  int32_t MsrReadReady() override {
    record_call("MsrReadReady");
    const int32_t r = result("MsrReadReady");
    if (r == 0) state = 8;
    return r;
  }
  int32_t MsrReadCancel() override {
    record_call("MsrReadCancel");
    if (state != 8) return 602;
    state = 0;
    return result("MsrReadCancel");
  }
  int32_t MsrReadTrack(uint8_t* t1, uint8_t* t2, uint8_t* t3) override {
    record_call("MsrReadTrack");
    int32_t r = 603;
    if (!track_results.empty()) {
      r = track_results.front();
      track_results.erase(track_results.begin());
    }
    if (r == 603) {
      now += 500;  // the library waits up to 500 ms for the card event
      if (on_wait) on_wait();
      return r;
    }
    if (r != 0) return r;
    if (!record.empty()) {
      std::memcpy(t1, record.data(), record.size());
      return 0;  // the enciphered record leaves the reader armed
    }
    uint8_t* buffers[3] = {t1, t2, t3};
    for (int i = 0; i < 3; ++i) std::memcpy(buffers[i], tracks[i].data(), tracks[i].size());
    if (!tracks[0].empty() || !tracks[1].empty() || !tracks[2].empty()) state = 0;
    return 0;
  }
  int32_t MsrReadFullTrack(uint8_t* buffer, uint32_t length) override {
    record_call("MsrReadFullTrack", length);
    int32_t r = full_track.empty() ? 603 : 0;
    if (!full_track_results.empty()) {
      r = full_track_results.front();
      full_track_results.erase(full_track_results.begin());
    }
    if (r == 0) std::memcpy(buffer, full_track.data(), full_track.size());
    return r;
  }
};

// The tool run against a FakeApi, with what it printed. The port COM1: is the device
// /dev/zev-test, which a fake check finds missing.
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
    setenv("ZEV_PORT_COM1", "/dev/zev-test", 1);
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
    env.device_check = [](const std::string&) { return ENOENT; };
  }
  int run(std::vector<std::string> args) { return run_tool(args, api, env); }
};

}  // namespace zev::cli::test
