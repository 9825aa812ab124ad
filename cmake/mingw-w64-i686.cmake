# SPDX-License-Identifier: MIT
# Toolchain for Windows x86 (ZEV.dll for 32-bit programs).
set(CMAKE_SYSTEM_PROCESSOR X86)
set(ZEV_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
