// Setting and unsetting environment variables in tests, on POSIX and on Windows.
#pragma once

#include <cstdlib>

namespace zev::test {

// Sets name to value; a null value unsets it.
inline void set_environment(const char* name, const char* value) {
#if defined(_WIN32)
  _putenv_s(name, value ? value : "");  // an empty value removes the variable
#else
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
#endif
}

}  // namespace zev::test
