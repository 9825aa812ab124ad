// SPDX-License-Identifier: MIT
// The wording of library failures: the library's message behind the tool's prefix.
#include "report.h"

#include "tool.h"

namespace zev::cli {

std::string library_message(Api& api, int32_t code) {
  std::string message = api.error_message();
  if (message.empty()) message = "the library answered " + std::to_string(code);
  return message;
}

int Reporter::failure(Api& api, int32_t code, const std::string& part) const {
  *err_ << prefix() << (part.empty() ? "" : part + ": ") << library_message(api, code) << "\n";
  return kExitFailed;
}

}  // namespace zev::cli
