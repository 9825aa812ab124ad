#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The SDK's examples as a developer builds and runs them: made with mingw-w64 for one
# architecture by the SDK's own Makefile, then run under wine against the virtual printer on a
# COM port that the prefix maps to it (dosdevices/comN): the receipt through ZEV.lib, the
# receipt by ordinal, and a swiped card by handler and by window message. With --display the
# prefix draws its windows on an X display: the card is read once without a display (no
# window, the handler alone) and once under xvfb-run (both).
# Usage: examples.sh ARCH WINE PREFIX PRINTER SDK OBJDUMP COM_NUMBER WORK_DIR [--display]
#   ARCH: x64 or x86; SDK: the unpacked SDK's folder (zev-sdk-VERSION-windows)
set -euo pipefail
# shellcheck source=../com_printer.sh
source "$(dirname "$0")/../com_printer.sh"
arch=$1 wine=$2 prefix=$3 printer=$4 sdk=$5 objdump=$6 com=$7 work=$8 display=${9:-}

fail() {
  echo "sdk examples ($arch): $*" >&2
  show_files "$work"/*.out "$work/printer.log" "$work/printer.err"
  exit 1
}

[ -x "$printer" ] || fail "no virtual printer at $printer (the Linux build makes it: scripts/setup)"
rm -rf "$work"
mkdir -p "$work"
bin=$work/$arch
make -s -C "$sdk/examples" ARCH="$arch" OUT="$bin" >"$work/make.out" 2>&1 ||
  fail "the examples do not build"
[ -s "$work/make.out" ] && fail "the examples build with warnings"
# Linked with ZEV.lib, the programs import ZEV.dll's functions by name; by_ordinal imports
# nothing of it and finds the functions itself.
# (The tables are read whole before they are searched: grep -q would end objdump early.)
imports_zev() {
  local table
  table=$("$objdump" -p "$bin/$1.exe") || fail "objdump cannot read $1.exe"
  grep -q 'DLL Name: ZEV.dll' <<<"$table"
}
for program in receipt card; do
  imports_zev "$program" || fail "$program.exe does not import ZEV.dll"
done
if imports_zev by_ordinal; then fail "by_ordinal.exe imports ZEV.dll"; fi

start_com_printer "$printer" "$work" "$prefix" "$com" || fail "the virtual printer did not start"
export WINEPREFIX=$prefix WINEDEBUG=-all
run() {
  local name=$1
  shift
  "$@" "COM$com:" >"$work/$name.out" 2>&1 || fail "$name failed"
}

# read_card NAME COMMAND...: runs the card example, swipes the test card once it is armed, and
# checks that it came by handler and shows the number masked only.
read_card() {
  local name=$1
  shift
  "$@" "COM$com:" 30 >"$work/$name.out" 2>&1 &
  program_pid=$!
  wait_until_armed "$work/$name.out" "$program_pid" || fail "$name did not arm the card reader"
  swipe_test_card "$work" || fail "the printer took no swipe for $name"
  wait "$program_pid" || fail "$name failed"
  program_pid=
  grep -q '^card message by handler: tracks mask 3' "$work/$name.out" ||
    fail "$name's handler got no card message for tracks 1 and 2"
  grep -q '^card 411111\*\*\*\*\*\*1111' "$work/$name.out" || fail "$name showed no masked number"
  if grep -q 4111111111111111 "$work/$name.out"; then fail "$name showed the card number"; fi
}

if [ "$display" = --display ]; then
  # Without a display there is no window; the handler still gets the card.
  read_card card-no-display env -u DISPLAY "$wine" "$bin/card.exe"
  grep -q '^no window (without a display)' "$work/card-no-display.out" ||
    fail "card.exe made a window without a display"
  # The prefix's server keeps the display it started with: a new one for xvfb-run's.
  WINEPREFIX=$prefix wineserver -w
  read_card card-xvfb xvfb-run -a "$wine" "$bin/card.exe"
  grep -q '^card message by window: tracks mask 3' "$work/card-xvfb.out" ||
    fail "no card message came to the window under xvfb-run"
  echo "sdk examples ($arch): the card message by handler alone without a display," \
    "by window and handler under xvfb-run"
  exit 0
fi

run receipt "$wine" "$bin/receipt.exe"
run by_ordinal "$wine" "$bin/by_ordinal.exe"
read_card card "$wine" "$bin/card.exe"
grep -q '^card message by window: tracks mask 3' "$work/card.out" ||
  fail "no card message came to the window"

# The printer's log: the receipt's text in code table 16 (wine's ANSI code page is 1252), its
# barcode, the text sent through the ordinals, the reader armed and the swipe.
stop_virtual_printer
log=$work/printer.log
expect() { expect_logged "$log" "$@"; }
expect 'ESC t 16 WPC1252' "code table 16"
expect 'text "Café Zürich"' "the receipt's heading, from the ANSI code page"
expect 'text "Total           7,00 €"' "the receipt's total with the euro sign"
expect 'GS k CODE128 n=11 "{ARCPT-0001"' "the receipt's barcode"
expect 'text "By ordinal"' "the text printed through the ordinals"
expect 'ESC M B card reader arm' "the arming"
expect "card: plain packet 'C', track 1 (55 bytes), track 2 (39 bytes)" "the swipe"
if grep -q 'unknown' "$log"; then fail "the printer saw bytes it does not know"; fi
echo "sdk examples ($arch): built with mingw against the SDK; receipt, by_ordinal and card" \
  "ran under wine on COM$com:"
