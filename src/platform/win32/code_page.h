// SPDX-License-Identifier: MIT
// The Windows code page that ZEV_CODEPAGE names: a number (1252), a number behind its usual
// prefix (CP1252, windows-1252, IBM437) or the name of a common encoding (UTF-8, ISO-8859-15,
// KOI8-R, Shift_JIS, GBK, GB18030, Big5), in any case.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace zev::platform {

// The code page the name stands for, whether or not the system has it; nullopt when the name
// stands for none.
std::optional<UINT> code_page_named(const std::wstring& name);

}  // namespace zev::platform
