// SPDX-License-Identifier: MIT
// Decoding of printed bytes to Unicode: the ESC t code tables (iconv's and our own) and the
// ESC R international character sets that replace twelve ASCII positions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zev::sim {

// The printer's name of code table n ("PC437", "WPC1252"), or "" for a table it does not know.
std::string code_table_name(int n);

// False for a table the printer names but has no code page for (the Thai character codes
// other than 11): its characters 80 to FF decode as U+FFFD.
bool code_table_drawn(int n);

// The name of international character set n ("USA", "Germany"), or "" when unknown.
std::string international_set_name(int n);

// Decodes bytes in code table `table` with international set `intl` substituted.
// Bytes the table does not define become U+FFFD.
std::u32string decode_text(std::string_view bytes, int table, int intl);

// UTF-8 form of decoded text, for the log.
std::string to_utf8(std::u32string_view text);

}  // namespace zev::sim
