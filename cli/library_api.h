// The tool's binding of Api to the library's C interface.
#pragma once

#include "api.h"

namespace zev::cli {

// Calls the functions of include/zev.h one for one.
Api& library_api();

}  // namespace zev::cli
