// SPDX-License-Identifier: MIT
// ZEV_SANITIZED, defined when the code is built under AddressSanitizer or ThreadSanitizer
// (GCC says so by a macro, clang by __has_feature): tests of memory figures skip or count
// otherwise there.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEV_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZEV_SANITIZED 1
#endif
#endif
