// SPDX-License-Identifier: MIT
// The tool's binding of Api to the library's printer handles.
#pragma once

#include "api.h"

namespace zev::cli {

// Calls the zev_ functions of include/zev.h one for one, on the handle it opened.
Api& library_api();

}  // namespace zev::cli
