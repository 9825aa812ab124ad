#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build tree into a temporary prefix, checks what lands there, builds the example
# program against it with pkg-config and with find_package(zev), and runs both (and the
# installed zev tool) against the installed virtual printer.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR C_COMPILER
set -euo pipefail
build=$1
source=$2
cc=$3
work=$(mktemp -d)
printer_pid=
cleanup() {
  if [ -n "$printer_pid" ]; then
    kill -TERM "$printer_pid" 2>/dev/null || true
    wait "$printer_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "install test: $*" >&2
  exit 1
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "cmake --install failed"

libdir=$(find "$prefix" -name 'libzev.so.*.*.*' -printf '%h\n' | head -1)
[ -n "$libdir" ] || fail "no versioned libzev.so installed"
soname=$(readelf -d "$libdir"/libzev.so.*.*.* | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libzev.so.1 ] || fail "SONAME is '$soname', not libzev.so.1"
[ -L "$libdir/libzev.so.1" ] && [ -L "$libdir/libzev.so" ] || fail "the SONAME links are missing"
for f in include/zev.h bin/zev bin/zev-virtual-printer share/zev/logo.bmp share/man/man1/zev.1 \
         share/man/man3/zev.3; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
# zev(3) describes every exported function.
for name in $(sed -n 's/^    \([A-Za-z0-9_]*\);$/\1/p' "$source/src/interface/zev.map"); do
  grep -qw "$name" "$prefix/share/man/man3/zev.3" || fail "zev(3) does not describe $name"
done
pc=$(find "$prefix" -name zev.pc | head -1)
config=$(find "$prefix" -name zevConfig.cmake | head -1)
[ -n "$pc" ] && [ -n "$config" ] || fail "zev.pc or zevConfig.cmake is not installed"

# The example, built both ways.
export PKG_CONFIG_PATH=$(dirname "$pc")
# shellcheck disable=SC2046
"$cc" -Wall -Werror -o "$work/example_pc" "$source/examples/print_receipt.c" \
  $(pkg-config --cflags --libs zev) -Wl,-rpath,"$libdir" || fail "the pkg-config build failed"
cmake -S "$source/examples" -B "$work/example_cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" >"$work/example_cmake.log" || fail "find_package(zev) failed"
cmake --build "$work/example_cmake" >>"$work/example_cmake.log" || fail "the CMake build failed"

# The installed virtual printer on a pseudo-terminal, taking control commands on a FIFO.
# shellcheck source=../tests/scripts/virtual_printer.sh
source "$source/tests/scripts/virtual_printer.sh"
start_virtual_printer "$prefix/bin/zev-virtual-printer" "$work" COM1 ||
  fail "the virtual printer did not start: $(cat "$work/printer.err")"
export ZEV_PORT_COM1=$work/printer

for program in "$work/example_pc" "$work/example_cmake/print_receipt"; do
  out=$("$program" COM1:) || fail "$program failed: $out"
  grep -q '^zev_print_barcode: 0$' <<<"$out" || fail "$program printed no barcode: $out"
done
out=$("$prefix/bin/zev" status) || fail "the installed zev status failed: $out"
grep -q '^state: ready$' <<<"$out" || fail "zev status said: $out"
# The installed demo finds its installed logo; the printer's control socket swipes the card.
out=$("$prefix/bin/zev" demo --sim-control "$work/printer.ctl" --wait 10 2>&1) ||
  fail "the installed zev demo failed: $out"
grep -q '^card number: 411111\*\*\*\*\*\*1111$' <<<"$out" || fail "zev demo said: $out"

# The example's card read through the card-message handler: the printer swipes a test card
# once the example has armed the reader (a swipe before that is refused).
"$work/example_cmake/print_receipt" COM1: --card >"$work/card.out" 2>&1 &
example_pid=$!
swipe_test_card "$work" || true  # the example's own result says what came of it
wait "$example_pid" || fail "the example's card read failed: $(cat "$work/card.out")"
grep -q '^card 411111\*\*\*\*\*\*1111$' "$work/card.out" ||
  fail "the example showed no masked card number: $(cat "$work/card.out")"
echo "install test: installed, built with pkg-config and CMake, ran against the virtual printer"
