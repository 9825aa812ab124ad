// SPDX-License-Identifier: MIT
// The Windows port: device names to device paths, the line settings as a DCB, what the opener
// refuses, overlapped reads, writes and pauses that a cancel ends at once, and one WriteFile
// per printing operation.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "platform/win32/serial_port.h"
#include "support/bmp_writer.h"
#include "support/environment.h"
#include "support/printer_fixture.h"
#include "support/utf16_exports.h"

namespace zev::test {
namespace {

using platform::resolve_port_path;

TEST(Win32Port, DeviceNamesResolveToDevicePaths) {
  struct Case {
    std::u16string name;
    const char* mapping;  // ZEV_PORT_<NAME>, or null
    std::wstring path;
    const char* why;
  };
  const Case cases[] = {
      {u"COM1:", nullptr, L"\\\\.\\COM1", "a COM port in the device namespace"},
      {u"COM12:", nullptr, L"\\\\.\\COM12", "COM10 and above open only so"},
      {u"BTC1:", nullptr, L"\\\\.\\BTC1", "a Bluetooth name as it stands"},
      {u"BTC1:", "COM7", L"\\\\.\\COM7", "the mapping names the COM port of the link"},
      {u"BSP2:", "COM8:", L"\\\\.\\COM8", "a mapping with a colon"},
      {u"COM1:", "\\\\.\\COM12", L"\\\\.\\COM12", "a mapping with a path, as it stands"},
      {u"\\\\.\\COM3:", nullptr, L"\\\\.\\COM3", "a path, as it stands"},
      {u"LPT1:", nullptr, L"\\\\.\\LPT1", "another device"},
      {u"", nullptr, L"", "no name"},
      {u":", nullptr, L"", "a colon alone"},
      {std::u16string(u"CO\0M1:", 6), nullptr, L"", "an embedded NUL names nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::u16string bare = c.name.substr(0, c.name.find(u':'));
    const std::string variable = "ZEV_PORT_" + std::string(bare.begin(), bare.end());
    if (bare.find(u'\0') == std::u16string::npos) set_environment(variable.c_str(), c.mapping);
    EXPECT_EQ(resolve_port_path(c.name), c.path);
    if (bare.find(u'\0') == std::u16string::npos) set_environment(variable.c_str(), nullptr);
  }
}

// The flag word of a DCB, the 32 bits after its length and speed.
uint32_t flags(const DCB& dcb) {
  uint32_t word = 0;
  std::memcpy(&word, reinterpret_cast<const uint8_t*>(&dcb) + 2 * sizeof(DWORD), sizeof word);
  return word;
}

TEST(Win32Port, LineSettingsClearAndSetTheFlagsOfTheLine) {
  platform::LineSettings settings;
  settings.baud_rate = 115200;
  for (uint32_t reported_flags : {0x00000000u, 0xFFFFFFFFu, 0x00000081u}) {
    SCOPED_TRACE(reported_flags);
    DCB reported{};
    reported.DCBlength = sizeof reported;
    std::memcpy(reinterpret_cast<uint8_t*>(&reported) + 2 * sizeof(DWORD), &reported_flags, 4);
    reported.XonLim = 2048;
    reported.XonChar = 0x11;
    reported.EofChar = 0x1A;
    const DCB dcb = platform::line_dcb(reported, settings);
    // Clear the bits of 5B52, then set those of 202C: RTS/CTS and DTR/DSR handshakes, no
    // parity check, no software flow control, no NUL stripping, no abort on error.
    EXPECT_EQ(flags(dcb), (reported_flags & ~0x5B52u) | 0x202Cu);
    EXPECT_EQ(dcb.BaudRate, 115200u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.XonLim, 2048);
    EXPECT_EQ(dcb.XonChar, 0x11);
    EXPECT_EQ(dcb.EofChar, 0x1A);
  }
}

TEST(Win32Port, OnlyCharacterDevicesOpen) {
  TempDir dir;
  const std::string file = dir.write("port.txt", {'k', 'e', 'e', 'p'});
  const std::wstring pipe = L"\\\\.\\pipe\\zev-port-test-" + std::to_wstring(GetCurrentProcessId());
  HANDLE server =
      CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  const std::string pipe_path(pipe.begin(), pipe.end());
  for (const std::string& target : {file, pipe_path, dir.path() + "/missing"}) {
    SCOPED_TRACE(target);
    set_environment("ZEV_PORT_COM9", target.c_str());
    EXPECT_EQ(platform::open_port(u"COM9:", true), nullptr);
  }
  set_environment("ZEV_PORT_COM9", nullptr);
  CloseHandle(server);
  EXPECT_EQ(read_file(file), "keep") << "nothing written";
}

// The null device and the console are character devices that take any write and answer
// nothing: they are no serial line (GetCommState fails on them), so the open refuses them at
// once with 101 instead of sending the handshake and waiting out its replies.
TEST(Win32Port, DevicesThatAreNoSerialLineAreRefusedAtOnce) {
  for (const char16_t* name : {u"NUL:", u"\\\\.\\NUL:", u"CONOUT$:", u"CONIN$:"}) {
    SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
    EXPECT_EQ(platform::open_port(name, false), nullptr);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PrinterOpen(name, 1000), 101);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(GetStat(), 64) << "no printer is open";
  }
  // AUX is the old name of COM1, a serial line where COM1 is one: it opens exactly when COM1
  // does.
  EXPECT_EQ(platform::open_port(u"AUX:", false) != nullptr,
            platform::open_port(u"COM1:", false) != nullptr);
}

// A port over one end of an overlapped pipe, and the other end to feed it.
class PipePortTest : public ::testing::Test {
 protected:
  PipePortTest() {
    const std::wstring name =
        L"\\\\.\\pipe\\zev-read-test-" + std::to_wstring(GetCurrentProcessId());
    HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                     PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
    peer_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                        nullptr);
    if (server != INVALID_HANDLE_VALUE) port_ = platform::make_port(server);
  }
  ~PipePortTest() override {
    if (peer_ != INVALID_HANDLE_VALUE) CloseHandle(peer_);
  }

  void feed(const char* text) {
    DWORD written = 0;
    WriteFile(peer_, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
  }

  // Reads on another thread, so that this one can cancel; the time the read took comes too.
  std::future<std::pair<size_t, std::chrono::milliseconds>> read_async(uint8_t* buffer,
                                                                       size_t count) {
    return std::async(std::launch::async, [this, buffer, count] {
      const auto start = std::chrono::steady_clock::now();
      const size_t got = port_->read(buffer, count);
      return std::make_pair(got, std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start));
    });
  }

  HANDLE peer_ = INVALID_HANDLE_VALUE;
  std::shared_ptr<platform::Port> port_;
};

TEST_F(PipePortTest, ACancelEndsAPendingReadAtOnceAndLaterReadsUntilResumed) {
  ASSERT_NE(port_, nullptr);
  ASSERT_NE(peer_, INVALID_HANDLE_VALUE);
  // A minute of time-out: only the cancel can end the read early.
  port_->apply_timeouts(platform::Timeouts{100, 100, 60000, 100000, 100000});
  uint8_t buffer[16] = {};
  auto pending = read_async(buffer, sizeof buffer);
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
      << "the read waits while nothing comes";
  port_->cancel();
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(pending.get().first, 0u);

  feed("abc");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port_->read(buffer, sizeof buffer), 0u) << "cancelled until resumed";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  port_->resume();
  EXPECT_EQ(port_->read(buffer, sizeof buffer), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "abc");
}

// The cancel event ends a pause, and a write that waits for a peer that reads nothing, at
// once; both work again once the port is resumed.
TEST_F(PipePortTest, ACancelEndsAPauseAndAWaitingWriteAtOnce) {
  ASSERT_NE(port_, nullptr);
  const std::vector<uint8_t> bytes(1 << 20, 0x55);  // far more than the pipe's 4096 bytes
  const struct {
    const char* why;
    std::function<size_t()> wait;
    std::function<void(size_t)> check;
  } cases[] = {
      {"a pause of a minute", [&] { return port_->pause(60000) ? size_t{1} : size_t{0}; },
       [](size_t cut) { EXPECT_EQ(cut, 0u) << "cut short"; }},
      {"a write the peer takes nothing more of",
       [&] { return port_->write(bytes.data(), bytes.size()); },
       [&](size_t sent) { EXPECT_LT(sent, bytes.size()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto pending = std::async(std::launch::async, c.wait);
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    port_->cancel();
    if (pending.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
      ADD_FAILURE() << "still waiting 2 s after the cancel";
      CloseHandle(peer_);  // a broken pipe ends the write
      peer_ = INVALID_HANDLE_VALUE;
    }
    c.check(pending.get());
    port_->resume();
  }
  EXPECT_TRUE(port_->pause(1));
}

TEST_F(PipePortTest, AReadWithoutDataEndsWhenItsTimeRunsOut) {
  ASSERT_NE(port_, nullptr);
  // A pipe keeps no time-outs of its own: the port's bound ends the read, 100 + 200 ms plus
  // the slack left to a driver.
  port_->apply_timeouts(platform::Timeouts{100, 100, 200, 100000, 100000});
  uint8_t byte = 0;
  auto pending = read_async(&byte, 1);
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto [got, took] = pending.get();
  EXPECT_EQ(got, 0u);
  EXPECT_GE(took.count(), 250);
  feed("z");
  EXPECT_EQ(port_->read(&byte, 1), 1u) << "the port still reads after a read ran out";
  EXPECT_EQ(byte, 'z');
}

TEST_F(PipePortTest, WritesReportWhatWentOut) {
  ASSERT_NE(port_, nullptr);
  const uint8_t data[] = {0x1B, 0x40, 0x0A};
  EXPECT_EQ(port_->write(data, sizeof data), 3u);
  EXPECT_EQ(port_->write(data, 0), 0u);
  char got[4] = {};
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(peer_, got, sizeof got, &n, nullptr));
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(std::memcmp(got, data, 3), 0);
}

// Each printing operation hands the port one WriteFile: counted as the messages of a pipe in
// message mode, each of which is one WriteFile of the port's.
TEST(Win32PortWrites, EachPrintingOperationIsOneWriteFile) {
  const std::wstring name =
      L"\\\\.\\pipe\\zev-writes-test-" + std::to_wstring(GetCurrentProcessId());
  HANDLE server =
      CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                       PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 1 << 20, 1 << 20, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  HANDLE peer = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            0, nullptr);
  ASSERT_NE(peer, INVALID_HANDLE_VALUE);
  DWORD mode = PIPE_READMODE_MESSAGE;
  ASSERT_TRUE(SetNamedPipeHandleState(peer, &mode, nullptr, nullptr));
  std::shared_ptr<platform::Port> port = platform::make_port(server);
  ASSERT_NE(port, nullptr);
  std::unique_ptr<Printer> printer = printer_on(port, PrinterFacts{});

  // The messages waiting in the pipe, by their sizes.
  const auto messages = [&] {
    std::vector<size_t> sizes;
    DWORD waiting = 0;
    std::vector<char> buffer(1 << 20);
    while (PeekNamedPipe(peer, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
      DWORD got = 0;
      if (!ReadFile(peer, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) break;
      sizes.push_back(got);
    }
    return sizes;
  };
  TempDir dir;
  const std::u16string logo =
      utf16(dir.write("logo.bmp", write_bmp(288, 96, solid(288, 96, kBlack), {1})));
  const struct {
    const char* why;
    std::function<int32_t()> operation;
    size_t bytes;
  } cases[] = {
      {"PrintText", [&] { return printer->print_text(u"Hello", 0, 0, 0); }, 0},
      {"a barcode", [&] { return printer->print_barcode("12345670", ZEV_JAN8, 80, 2, 1, 2); }, 0},
      {"line feeds", [&] { return printer->line_feed(300); }, 300},
      {"a bitmap", [&] { return printer->print_bitmap(logo.c_str(), -2, 0, 50); }, 5 + 8 + 36 * 96},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_EQ(c.operation(), ZEV_OK);
    const std::vector<size_t> sizes = messages();
    ASSERT_EQ(sizes.size(), 1u) << "one WriteFile";
    if (c.bytes) {
      EXPECT_EQ(sizes[0], c.bytes);
    }
  }
  printer.reset();
  CloseHandle(peer);
}

}  // namespace
}  // namespace zev::test
