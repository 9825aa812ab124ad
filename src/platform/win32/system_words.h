// SPDX-License-Identifier: MIT
// The system's words for a failure: what FormatMessage says of a GetLastError code or an
// HRESULT, for messages that people read.
#pragma once

#include <string>

namespace zev::platform {

// The text, in UTF-8, with the code behind it: "Access is denied. (error 5)"; the code alone
// when the system has no text for it.
std::string system_words(unsigned long error);

}  // namespace zev::platform
