// SPDX-License-Identifier: MIT
// The Windows port: resolves a Windows-style device name to a device path, opens it with
// CreateFileW, configures a serial line with a DCB and COMMTIMEOUTS, and reads and writes
// overlapped, so that a read, write or pause waiting on the port ends at once when the port's
// cancel event is set.
#include "platform/win32/serial_port.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/win32/environment.h"
#include "platform/win32/wide_text.h"

namespace zev::platform {
namespace {

// Beyond the time-outs' own total, the time a transfer is given before it is cancelled: on a
// serial line the driver ends it first; a device the driver keeps no time-outs for would
// otherwise wait forever.
constexpr uint64_t kDriverSlackMs = 250;

// A name with a path separator is a device path as it stands; any other names a device in
// the system's device namespace: COM7 is \\.\COM7 (COM10 and above open only so).
std::wstring device_path(std::wstring name) {
  if (name.find_first_of(L"\\/") != std::wstring::npos) return name;
  if (!name.empty() && name.back() == L':') name.pop_back();
  return name.empty() ? std::wstring() : L"\\\\.\\" + name;
}

DWORD limit_ms(uint32_t multiplier, uint32_t constant, DWORD count) {
  const uint64_t ms = uint64_t{multiplier} * count + constant + kDriverSlackMs;
  return static_cast<DWORD>(std::min<uint64_t>(ms, INFINITE - 1));
}

class Win32Port final : public Port {
 public:
  Win32Port(HANDLE handle, HANDLE read_done, HANDLE write_done, HANDLE cancel)
      : handle_(handle), read_done_(read_done), write_done_(write_done), cancel_(cancel) {
    reported_.DCBlength = sizeof reported_;
  }

  ~Win32Port() override {
    CloseHandle(handle_);
    CloseHandle(read_done_);
    CloseHandle(write_done_);
    CloseHandle(cancel_);
  }

  bool read_settings() override {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) return false;
    reported_ = dcb;
    serial_ = true;
    return true;
  }

  bool apply_settings(const LineSettings& settings) override {
    DCB dcb = line_dcb(reported_, settings);
    return SetCommState(handle_, &dcb) != 0;
  }

  bool apply_timeouts(const Timeouts& t) override {
    COMMTIMEOUTS comm{t.read_interval, t.read_total_multiplier, t.read_total_constant,
                      t.write_total_multiplier, t.write_total_constant};
    if (!SetCommTimeouts(handle_, &comm)) return false;
    timeouts_ = t;
    return true;
  }

  void purge() override {
    PurgeComm(handle_, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
  }

  void discard_input() override { PurgeComm(handle_, PURGE_RXCLEAR); }

  size_t write(const uint8_t* data, size_t count) override {
    if (count == 0 || cancelled()) return 0;
    const DWORD n = clamp(count);
    return transfer(write_done_,
                    limit_ms(timeouts_.write_total_multiplier, timeouts_.write_total_constant, n),
                    [&](OVERLAPPED* ov) { return WriteFile(handle_, data, n, nullptr, ov); });
  }

  size_t drain() override {
    // The driver counts what its output queue still holds; a device that is no serial line
    // has no such queue to wait on.
    if (!serial_) return 0;
    COMSTAT status{};
    DWORD errors = 0;
    if (!ClearCommError(handle_, &errors, &status)) return SIZE_MAX;
    const uint64_t limit = uint64_t{timeouts_.write_total_multiplier} * status.cbOutQue +
                           timeouts_.write_total_constant;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
    while (status.cbOutQue > 0) {
      if (std::chrono::steady_clock::now() >= deadline) return status.cbOutQue;
      if (!pause(1)) return status.cbOutQue;
      if (!ClearCommError(handle_, &errors, &status)) return SIZE_MAX;
    }
    return 0;
  }

  size_t read(uint8_t* buffer, size_t count) override {
    if (count == 0 || cancelled()) return 0;
    const DWORD n = clamp(count);
    return transfer(read_done_,
                    limit_ms(timeouts_.read_total_multiplier, timeouts_.read_total_constant, n),
                    [&](OVERLAPPED* ov) { return ReadFile(handle_, buffer, n, nullptr, ov); });
  }

  bool pause(uint32_t ms) override {
    const DWORD waited = WaitForSingleObject(cancel_, ms);
    if (waited != WAIT_FAILED) return waited == WAIT_TIMEOUT;
    Sleep(ms);  // no event to wait on: the pause keeps its length
    return true;
  }
  void cancel() override { SetEvent(cancel_); }
  void resume() override { ResetEvent(cancel_); }
  int last_error() const override { return static_cast<int>(last_error_.load()); }

 private:
  static DWORD clamp(size_t count) {
    return static_cast<DWORD>(std::min<size_t>(count, 0x7FFFFFFF));
  }

  bool cancelled() const { return WaitForSingleObject(cancel_, 0) == WAIT_OBJECT_0; }

  // Starts an overlapped transfer that signals done, and waits for it to end for at most
  // limit or until the port is cancelled; one still pending then is cancelled. Returns the
  // bytes it moved, also when it was cancelled or failed part way.
  template <class Start>
  size_t transfer(HANDLE done, DWORD limit, const Start& start) {
    OVERLAPPED ov{};
    ov.hEvent = done;
    if (!start(&ov) && GetLastError() != ERROR_IO_PENDING) {
      last_error_ = GetLastError();
      return 0;
    }
    const HANDLE waits[2] = {done, cancel_};
    if (WaitForMultipleObjects(2, waits, FALSE, limit) != WAIT_OBJECT_0) {
      CancelIoEx(handle_, &ov);
    }
    DWORD moved = 0;
    // The count also when it failed; a transfer cancelled for its time-out is no failure.
    if (!GetOverlappedResult(handle_, &ov, &moved, TRUE) &&
        GetLastError() != ERROR_OPERATION_ABORTED) {
      last_error_ = GetLastError();
    }
    return moved;
  }

  HANDLE handle_;
  HANDLE read_done_;
  HANDLE write_done_;
  HANDLE cancel_;
  DCB reported_{};
  bool serial_ = false;  // the device reported a serial line's settings
  Timeouts timeouts_ = kUnconfiguredTimeouts;
  std::atomic<DWORD> last_error_{0};
};

}  // namespace

std::wstring resolve_port_path(const std::u16string& name) {
  std::wstring bare(name.begin(), name.end());
  if (!bare.empty() && bare.back() == L':') bare.pop_back();
  if (bare.empty() || bare.find(L'\0') != std::wstring::npos) return {};
  const std::wstring mapped = environment_variable(L"ZEV_PORT_" + bare);
  return device_path(mapped.empty() ? bare : mapped);
}

DCB line_dcb(const DCB& reported, const LineSettings& settings) {
  DCB dcb = reported;
  dcb.BaudRate = settings.baud_rate;
  dcb.ByteSize = settings.byte_size;
  dcb.Parity = settings.parity;
  dcb.StopBits = settings.stop_bits;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = settings.cts_flow;
  if (settings.cts_flow) dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  dcb.fOutxDsrFlow = settings.dsr_flow;
  if (settings.dsr_flow) dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  return dcb;
}

std::shared_ptr<Port> make_port(HANDLE handle) {
  HANDLE events[3] = {};
  for (HANDLE& event : events) event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!events[0] || !events[1] || !events[2]) {
    for (HANDLE event : events) {
      if (event) CloseHandle(event);
    }
    CloseHandle(handle);
    return nullptr;
  }
  return std::make_shared<Win32Port>(handle, events[0], events[1], events[2]);
}

namespace {

std::shared_ptr<Port> refuse(OpenFailure* failure, OpenProblem problem, DWORD error,
                             std::string what = {}) {
  failure->problem = problem;
  failure->system_error = static_cast<int>(error);
  failure->what = std::move(what);
  return nullptr;
}

OpenProblem problem_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
      return OpenProblem::kMissing;
    // A COM port that another program holds answers the exclusive open with access denied.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return OpenProblem::kBusy;
    default:
      return OpenProblem::kFailed;
  }
}

const char* kind_of(DWORD type) {
  switch (type) {
    case FILE_TYPE_DISK:
      return "a file or a disk";
    case FILE_TYPE_PIPE:
      return "a pipe";
    default:
      return "not a character device";
  }
}

}  // namespace

std::shared_ptr<Port> open_system_port(const std::u16string& name, bool serial,
                                       OpenFailure* failure) {
  (void)serial;  // configuration is the caller's; the opener only resolves and opens
  const std::wstring path = resolve_port_path(name);
  if (path.empty()) return refuse(failure, OpenProblem::kNoName, 0);
  // Not shared: a second open of the same port fails, as one printer link cannot serve two
  // masters.
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return refuse(failure, problem_of(error), error);
  }
  // A printer link is a serial line (a COM port): a file, a disk or a pipe would take the
  // handshake's bytes as data, and the null device and the console, character devices as a
  // COM port is, would swallow them and leave the handshake to wait out its replies. A serial
  // line's driver reports its line state; theirs does not.
  const DWORD type = GetFileType(handle);
  if (type != FILE_TYPE_CHAR) {
    CloseHandle(handle);
    return refuse(failure, OpenProblem::kNotADevice, 0, kind_of(type));
  }
  DCB line{};
  line.DCBlength = sizeof line;
  if (!GetCommState(handle, &line)) {
    const DWORD error = GetLastError();
    CloseHandle(handle);
    return refuse(failure, OpenProblem::kNotASerialLine, error);
  }
  std::shared_ptr<Port> port = make_port(handle);
  if (!port) return refuse(failure, OpenProblem::kFailed, GetLastError());
  return port;
}

std::string port_device_path(const std::u16string& name) { return utf8(resolve_port_path(name)); }

std::string device_key(const std::string& path) {
  // Device paths compare without regard to case, as the system names them.
  std::wstring key = wide(path.c_str());
  CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
  return utf8(key);
}

std::string system_error_text(int error) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring words = n && text ? std::wstring(text, n) : std::wstring();
  if (text) LocalFree(text);
  // The system ends its text with a full stop and a line break; the message goes on after it.
  while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' ||
                            words.back() == L' ' || words.back() == L'.')) {
    words.pop_back();
  }
  if (words.empty()) return "system error " + std::to_string(error);
  return utf8(words);
}

}  // namespace zev::platform
