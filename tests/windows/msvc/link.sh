#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# ZEV.lib as MSVC's toolchain uses it: compiles no_runtime.c with clang in MSVC's mode, links it
# with lld-link (MSVC's linker's options and its /SAFESEH default for x86) against ZEV.lib and
# an import library of kernel32's ExitProcess, and runs it under wine beside ZEV.dll.
# Usage: link.sh WINE CLANG LLD_LINK DLLTOOL TARGET LIB_DIR WORK_DIR
#   TARGET: x86_64 or i686; LIB_DIR holds ZEV.dll, ZEV.lib and include/zev.h
set -euo pipefail
wine=$1 clang=$2 lld_link=$3 dlltool=$4 target=$5 lib_dir=$6 work=$7
fail() {
  echo "msvc link: $*" >&2
  exit 1
}
rm -rf "$work"
mkdir -p "$work"
if [ "$target" = i686 ]; then
  machine=i386 exit_process=ExitProcess@4  # __stdcall, decorated with its argument bytes
else
  machine=i386:x86-64 exit_process=ExitProcess
fi
printf 'LIBRARY kernel32.dll\nEXPORTS\n  %s\n' "$exit_process" >"$work/kernel32.def"
"$dlltool" -m "$machine" -k -d "$work/kernel32.def" -l "$work/kernel32.lib"
"$clang" --target="$target-pc-windows-msvc" -ffreestanding -O1 -Wall -Werror -I"$lib_dir/include" \
  -c "$(dirname "$0")/no_runtime.c" -o "$work/no_runtime.obj"
"$lld_link" /nologo /nodefaultlib /entry:start /subsystem:console "$work/no_runtime.obj" \
  "$lib_dir/ZEV.lib" "$work/kernel32.lib" /out:"$work/no_runtime.exe" ||
  fail "lld-link did not link against $lib_dir/ZEV.lib"
cp "$lib_dir/ZEV.dll" "$work/"
status=0
"$wine" "$work/no_runtime.exe" || status=$?
[ "$status" -eq 0 ] || fail "the calls through ZEV.lib gave wrong answers (failure bits $status)"
echo "msvc link: linked by lld-link against ZEV.lib and ran on ZEV.dll ($target)"
