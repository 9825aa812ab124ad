// SPDX-License-Identifier: MIT
// Setting and unsetting environment variables in tests, on POSIX and on Windows.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace zev::test {

// Sets name to value (UTF-8); a null value unsets it.
inline void set_environment(const char* name, const char* value) {
#if defined(_WIN32)
  // Windows keeps the environment in UTF-16 (the library reads it so); an empty value removes
  // the variable.
  auto wide = [](const char* text) {
    const std::u8string utf8(text, text + std::strlen(text));
    return std::filesystem::path(utf8).wstring();
  };
  _wputenv_s(wide(name).c_str(), wide(value ? value : "").c_str());
#else
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
#endif
}

}  // namespace zev::test
