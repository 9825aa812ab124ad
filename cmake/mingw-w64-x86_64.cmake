# SPDX-License-Identifier: MIT
# Toolchain for Windows x64 (ZEV.dll for 64-bit programs).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(ZEV_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
