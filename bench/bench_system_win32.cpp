// SPDX-License-Identifier: MIT
// The benchmarks' helpers that ask Windows: child processes (their wall time only: wine
// reports no peak working set of an ended process, and CPU times well above its wall time),
// this program's path, files read as cat reads them, the machine; and, under wine, the Linux
// host's load average through wine's drive Z:.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bench_support.h"

namespace zev::bench {
namespace {

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

}  // namespace

ProcessRun run_process(const std::vector<std::string>& argv) {
  ProcessRun run;
  std::wstring command;
  for (const std::string& a : argv)
    command += (command.empty() ? L"\"" : L" \"") + widen(a) + L"\"";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE null = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = null;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  const double start = now_ms();
  const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  if (null != INVALID_HANDLE_VALUE) CloseHandle(null);
  if (!started) return run;
  WaitForSingleObject(process.hProcess, INFINITE);
  run.wall_ms = now_ms() - start;
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  run.ok = code == 0;
  return run;
}

std::string self_path() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n == MAX_PATH) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(n), text.data(), size, nullptr, nullptr);
  return text;
}

bool read_like_cat(const std::string& path) {
  static std::vector<uint8_t> buffer(128 << 10);
  HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD n = 0;
  bool ok;
  while ((ok = ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) &&
         n > 0) {
  }
  CloseHandle(file);
  return ok;
}

std::vector<double> timed_reads_in_turn(const std::string& path, size_t block, int count) {
  std::vector<double> ms;
  std::vector<uint8_t> buffer(block);
  HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ms;
  for (int i = 0; i < count; ++i) {
    DWORD n = 0;
    BOOL ok = FALSE;
    ms.push_back(time_ms(
        [&] { ok = ReadFile(file, buffer.data(), static_cast<DWORD>(block), &n, nullptr); }));
    LARGE_INTEGER start{};
    if (ok && n == 0 && SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
      ms.pop_back(), --i;  // the end: from the start again
    } else if (!ok) {
      ms.clear();
      break;
    }
  }
  CloseHandle(file);
  return ms;
}

std::vector<double> timed_reads_at_offsets(const std::string& path, size_t block, int count) {
  std::vector<double> ms;
  std::vector<uint8_t> buffer(block);
  HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ms;
  LARGE_INTEGER size{};
  GetFileSizeEx(file, &size);
  for (int i = 0; i < count && size.QuadPart >= static_cast<LONGLONG>(block); ++i) {
    const uint64_t at = static_cast<uint64_t>(i) * block %
                        static_cast<uint64_t>(size.QuadPart - static_cast<LONGLONG>(block) + 1);
    OVERLAPPED offset{};
    offset.Offset = static_cast<DWORD>(at);
    offset.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD n = 0;
    BOOL ok = FALSE;
    ms.push_back(time_ms(
        [&] { ok = ReadFile(file, buffer.data(), static_cast<DWORD>(block), &n, &offset); }));
    if (!ok || n == 0) {
      ms.clear();
      break;
    }
  }
  CloseHandle(file);
  return ms;
}

std::string temp_path(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("zev_bench_" + std::to_string(GetCurrentProcessId()) + "_" + name))
      .string();
}

std::string machine_description() {
  char model[256] = "unknown processor";
  DWORD size = sizeof model;
  RegGetValueA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
               "ProcessorNameString", RRF_RT_REG_SZ, nullptr, model, &size);
  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof memory;
  GlobalMemoryStatusEx(&memory);
  char text[384];
  std::snprintf(
      text, sizeof text, "%s, %u cores, %.0f GiB (Windows%s)", model,
      std::thread::hardware_concurrency(), static_cast<double>(memory.ullTotalPhys) / (1 << 30),
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") ? " under wine" : "");
  return text;
}

std::string load_description() {
  std::ifstream loadavg("Z:\\proc\\loadavg");
  double one = 0, five = 0;
  if (!(loadavg >> one >> five)) return "load average not known";
  char text[128];
  std::snprintf(text, sizeof text, "load average %.2f (1 min), %.2f (5 min) of the Linux host", one,
                five);
  return text;
}

}  // namespace zev::bench
