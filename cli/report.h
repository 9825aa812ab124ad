// SPDX-License-Identifier: MIT
// Failures as the tool shows them: where in the tool they come from ("text", "print: line 3:
// text"), then the library's own words for what failed and what to try.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "api.h"

namespace zev::cli {

// The failures of one command, worded with where they come from.
class Reporter {
 public:
  Reporter(std::ostream& err, std::string where) : err_(&err), where_(std::move(where)) {}

  std::ostream& err() const { return *err_; }
  const std::string& where() const { return where_; }
  // "zev: WHERE: ", for messages of the command's own.
  std::string prefix() const { return "zev: " + where_ + ": "; }
  // The library's message for a call that answered code: "zev: WHERE: MESSAGE", or with the
  // part of the command it came from, "zev: WHERE: PART: MESSAGE". Returns the exit status of
  // a failure.
  int failure(Api& api, int32_t code, const std::string& part = "") const;

 private:
  std::ostream* err_;
  std::string where_;
};

// The library's message for a call that answered code, or, should it have none, the code.
std::string library_message(Api& api, int32_t code);

}  // namespace zev::cli
