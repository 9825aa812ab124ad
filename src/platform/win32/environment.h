// SPDX-License-Identifier: MIT
// The process environment as Windows keeps it, read afresh at each call: what the application
// set with SetEnvironmentVariable or its C library's putenv, whichever C library it uses.
#pragma once

#include <string>

namespace zev::platform {

// The variable's value; empty when it is unset or empty.
std::wstring environment_variable(const std::wstring& name);

}  // namespace zev::platform
