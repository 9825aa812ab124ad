// SPDX-License-Identifier: MIT
// Sets ZEV_CODEPAGE (the system code page of the text conversion) for one test and puts
// back what was there before.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "support/environment.h"

namespace zev::test {

class ScopedCodePage {
 public:
  // A null name unsets the variable, so the default code page is in force.
  explicit ScopedCodePage(const char* name) {
    if (const char* old = std::getenv("ZEV_CODEPAGE")) saved_ = old;
    set(name);
  }
  ~ScopedCodePage() { set(saved_ ? saved_->c_str() : nullptr); }
  ScopedCodePage(const ScopedCodePage&) = delete;
  ScopedCodePage& operator=(const ScopedCodePage&) = delete;

 private:
  static void set(const char* name) { set_environment("ZEV_CODEPAGE", name); }
  std::optional<std::string> saved_;
};

}  // namespace zev::test
