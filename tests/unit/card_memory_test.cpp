// SPDX-License-Identifier: MIT
// No card data in memory after PrinterClose: the process reads a card through the exports,
// wipes what it fetched, closes the printer and then scans all of its own memory for the
// card number and the discretionary data, as bytes and as UTF-16 text. The card exists in this
// program only in a masked form, and its plain bytes only where the library puts them, so any copy
// found is one the library left.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/answering_printer.h"
#include "support/fake_clock.h"
#include "support/sanitized.h"
#include "support/utf16_exports.h"
#include "zev.h"

namespace zev::test {
namespace {

// Card texts exist in the program only masked with this byte, made while compiling.
constexpr uint8_t kMask = 0x5A;
template <size_t N>
struct Masked {
  uint8_t bytes[N - 1];
  static constexpr size_t size = N - 1;
};
template <size_t N>
consteval Masked<N> masked(const char (&text)[N]) {
  Masked<N> out{};
  for (size_t i = 0; i + 1 < N; ++i) out.bytes[i] = static_cast<uint8_t>(text[i]) ^ kMask;
  return out;
}

// A plain packet of the three tracks of the Discover test card, with discretionary data of
// its own so that a match cannot come from anything else.
constexpr auto kPacket = masked(
    "\x02"
    "Fwxyz"
    "%B6011111111111117^TEST/CARD^2812101739204681500?\x1C"
    ";6011111111111117=28121017392046815?\x1C"
    ";016011111111111111=7247241007392046815=?\x03\n");
constexpr auto kTrack2 = masked(";6011111111111117=28121017392046815?");
constexpr auto kNumber = masked("6011111111111117");
constexpr auto kDiscretionary = masked("7392046815");

// The answering printer, whose reader delivers the packet once it is swiped: the port writes
// the plain bytes straight into the library's buffer.
class CardPort final : public platform::Port {
 public:
  explicit CardPort(std::shared_ptr<ScriptedPort> printer) : printer_(std::move(printer)) {}
  void swipe() { left_ = kPacket.size; }

  bool read_settings() override { return printer_->read_settings(); }
  bool apply_settings(const platform::LineSettings& s) override {
    return printer_->apply_settings(s);
  }
  bool apply_timeouts(const platform::Timeouts& t) override { return printer_->apply_timeouts(t); }
  void purge() override { printer_->purge(); }
  void discard_input() override { printer_->discard_input(); }
  size_t write(const uint8_t* data, size_t count) override { return printer_->write(data, count); }
  size_t drain() override { return printer_->drain(); }
  size_t read(uint8_t* buffer, size_t count) override {
    const size_t left = left_;
    if (left == 0) return printer_->read(buffer, count);
    const size_t n = count < left ? count : left;
    const size_t at = kPacket.size - left;
    for (size_t i = 0; i < n; ++i) buffer[i] = kPacket.bytes[at + i] ^ kMask;
    left_ = left - n;
    return n;
  }
  bool pause(uint32_t ms) override { return printer_->pause(ms); }
  void cancel() override { printer_->cancel(); }
  void resume() override { printer_->resume(); }

 private:
  std::shared_ptr<ScriptedPort> printer_;
  std::atomic<size_t> left_{0};
};

// Whether memory at p holds the masked text, as bytes (step 1) or as UTF-16 (step 2).
template <size_t N>
bool holds(const uint8_t* p, const Masked<N>& text, size_t step) {
  for (size_t i = 0; i < text.size; ++i) {
    if ((p[i * step] ^ kMask) != text.bytes[i]) return false;
    if (step == 2 && p[i * step + 1] != 0) return false;
  }
  return true;
}

// Every place in the chunk read from at that holds the text.
template <size_t N>
void find_in(const uint8_t* chunk, size_t got, uintptr_t at, const Masked<N>& text, size_t step,
             const std::string& where, std::vector<std::string>& found) {
  for (size_t i = 0; i + text.size * step <= got; ++i) {
    if (holds(chunk + i, text, step)) {
      std::ostringstream place;
      place << std::hex << at + i << " in " << where;
      found.push_back(place.str());
    }
  }
}

#if defined(_WIN32)
// Every place in the process's committed, readable memory that holds the text, read with
// ReadProcessMemory so that no page can fault; the scan's own buffer is left out.
template <size_t N>
std::vector<std::string> places_holding(const Masked<N>& text, size_t step) {
  constexpr size_t kChunk = 1 << 20;
  auto* buffer = static_cast<uint8_t*>(
      VirtualAlloc(nullptr, kChunk, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  EXPECT_NE(buffer, nullptr);
  if (!buffer) return {"no scan buffer"};
  constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                              PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  const size_t span = text.size * step;
  std::vector<std::string> found;
  MEMORY_BASIC_INFORMATION region{};
  for (uintptr_t base = 0; VirtualQuery(reinterpret_cast<void*>(base), &region, sizeof region);
       base = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(region.BaseAddress);
    if (region.State != MEM_COMMIT || !(region.Protect & kReadable) ||
        (region.Protect & PAGE_GUARD) || start == reinterpret_cast<uintptr_t>(buffer)) {
      continue;
    }
    const uintptr_t end = start + region.RegionSize;
    for (uintptr_t at = start; at < end;) {
      const size_t want = end - at < kChunk ? end - at : kChunk;
      SIZE_T got = 0;
      if (!ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<void*>(at), buffer, want,
                             &got) ||
          got < span) {
        break;
      }
      find_in(buffer, got, at, text, step, "a region of the process", found);
      if (got < want) break;
      at += want - span + 1;  // the next chunk overlaps, so that no place is cut in two
    }
  }
  VirtualFree(buffer, 0, MEM_RELEASE);
  return found;
}
#else
// Every place in the process's readable memory that holds the text, read through
// /proc/self/mem so that no mapping can fault; the scan's own buffer is left out.
template <size_t N>
std::vector<std::string> places_holding(const Masked<N>& text, size_t step) {
  constexpr size_t kChunk = 1 << 20;
  auto* buffer = static_cast<uint8_t*>(
      mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  EXPECT_NE(buffer, MAP_FAILED);
  if (buffer == MAP_FAILED) return {"no scan buffer"};
  const uintptr_t own = reinterpret_cast<uintptr_t>(buffer);
  const int mem = open("/proc/self/mem", O_RDONLY);
  EXPECT_GE(mem, 0);
  std::vector<std::string> found;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  const size_t span = text.size * step;
  while (std::getline(maps, line)) {
    uintptr_t start = 0, end = 0;
    char perms[8] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %7s", &start, &end, perms) != 3) continue;
    if (perms[0] != 'r' || start == own || line.find("[vvar") != std::string::npos ||
        line.find("[vsyscall]") != std::string::npos) {
      continue;
    }
    for (uintptr_t at = start; at < end;) {
      const size_t want = end - at < kChunk ? end - at : kChunk;
      const ssize_t got = pread(mem, buffer, want, static_cast<off_t>(at));
      if (got < static_cast<ssize_t>(span)) break;
      find_in(buffer, static_cast<size_t>(got), at, text, step, line, found);
      if (static_cast<size_t>(got) < want) break;
      at += want - span + 1;  // the next chunk overlaps, so that no place is cut in two
    }
  }
  close(mem);
  munmap(buffer, kChunk);
  return found;
}
#endif

// The card message's handler takes a signal on the worker (as any thread may, at any time):
// the signal's frame, which holds every register, lands on the worker's stack right after
// the packet was split and stored. The worker's stack outlives it. (Windows has no signals.)
TEST(CardMemory, NoCardDataIsLeftAfterPrinterClose) {
#if defined(ZEV_SANITIZED)
  GTEST_SKIP() << "the sanitizer runtimes keep memory of their own";
#endif
#if defined(_WIN32)
  const ZevMessageHandler handler = [](uint32_t, uintptr_t, intptr_t, void*) {};
#else
  const ZevMessageHandler handler = [](uint32_t, uintptr_t, intptr_t, void*) { raise(SIGUSR1); };
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = [](int) {};
  sigaction(SIGUSR1, &ignore, &previous);
#endif
  {
    FakeClock clock;
    auto port = std::make_shared<CardPort>(answering_port());
    platform::set_port_opener(
        [port](const std::u16string&, bool, platform::OpenFailure*) { return port; });
    ZevSetMessageHandler(handler, nullptr);
    ASSERT_EQ(PrinterOpen(u"COM1:", 1000), ZEV_OK);
    SetMsrMsgMode(1);
    ASSERT_EQ(MsrReadReady(), ZEV_OK);
    port->swipe();
    uint8_t tracks[3][ZEV_TRACK_SIZE] = {};
    int32_t result = 603;
    for (int tries = 0; tries < 20 && result == 603; ++tries) {
      result = MsrReadTrack(tracks[0], tracks[1], tracks[2]);
    }
    const bool fetched = holds(tracks[1], kTrack2, 1);
    platform::wipe(tracks, sizeof tracks);
    EXPECT_EQ(PrinterClose(), ZEV_OK);
    ZevSetMessageHandler(nullptr, nullptr);
    platform::set_port_opener(nullptr);
    ASSERT_EQ(result, 0);
    ASSERT_TRUE(fetched) << "the card was not read";
  }
#if !defined(_WIN32)
  sigaction(SIGUSR1, &previous, nullptr);
#endif
  for (const auto& [what, places] :
       {std::pair{"card number", places_holding(kNumber, 1)},
        std::pair{"card number as UTF-16", places_holding(kNumber, 2)},
        std::pair{"discretionary data", places_holding(kDiscretionary, 1)},
        std::pair{"discretionary data as UTF-16", places_holding(kDiscretionary, 2)}}) {
    std::string list;
    for (const std::string& place : places) list += "\n  " + place;
    EXPECT_TRUE(places.empty()) << places.size() << " copies of the " << what << list;
  }
}

}  // namespace
}  // namespace zev::test
