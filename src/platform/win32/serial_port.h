// SPDX-License-Identifier: MIT
// The Windows port's pieces that tests reach: the device-path resolution, the line settings
// as a DCB, and a port over any handle opened for overlapped I/O.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "platform/platform.h"

namespace zev::platform {

// The device path a device name (with its colon) opens; empty when it names none.
std::wstring resolve_port_path(const std::u16string& name);

// The DCB that applies settings to a line whose state GetCommState reported: speed, byte
// size, parity and stop bits, hardware flow control with RTS/CTS and DTR/DSR, no software
// flow control; every other field as reported.
DCB line_dcb(const DCB& reported, const LineSettings& settings);

// A port over a handle opened with FILE_FLAG_OVERLAPPED; it owns and closes the handle.
// Null when its events cannot be made (the handle is closed then too).
std::shared_ptr<Port> make_port(HANDLE handle);

}  // namespace zev::platform
