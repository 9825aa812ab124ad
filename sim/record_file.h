// SPDX-License-Identifier: MIT
// Opening the virtual printer's record files (--log, --capture) so that a planted link, a FIFO
// without a reader or a device named in their place is refused instead of written to.
#pragma once

#include <cstdio>
#include <string>

namespace zev::sim {

// Opens `path` for writing as a regular file, created 0600 or emptied: a symbolic link in the
// last component, a FIFO, a device or a directory fail at once (no blocking), and so does a
// file that cannot be opened. On failure returns null and puts the reason in `why`.
FILE* open_record_file(const std::string& path, std::string& why);

}  // namespace zev::sim
