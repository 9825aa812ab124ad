// SPDX-License-Identifier: MIT
// The tool's binding of Api to the library's C interface.
#pragma once

#include <string>

#include "api.h"

namespace zev::cli {

// Calls the functions of include/zev.h one for one.
Api& library_api();

// The version of the libzev the program runs with, from the name of the file it was loaded
// from (libzev.so.1.0.0 gives 1.0.0); the file's path when its name carries no version.
std::string library_version();

}  // namespace zev::cli
