#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# ZEV.dll end to end under wine: starts the virtual printer on a pseudo-terminal, maps the wine
# prefix's COM port to it (dosdevices/comN), runs the Windows program, swipes a test card once
# the program has armed the reader, and checks the program's steps and the printer's log.
# Usage: e2e.sh WINE PREFIX PRINTER PROGRAM DLL_DIR COM_NUMBER WORK_DIR
set -euo pipefail
# shellcheck source=com_printer.sh
source "$(dirname "$0")/com_printer.sh"
wine=$1
prefix=$2
printer=$3
program=$4
dll_dir=$5
com=$6
work=$7

fail() {
  echo "windows e2e: $*" >&2
  show_files "$work/program.out" "$work/printer.log" "$work/printer.err"
  exit 1
}

[ -x "$printer" ] || fail "no virtual printer at $printer (the Linux build makes it: scripts/setup)"
rm -rf "$work"
mkdir -p "$work"
start_com_printer "$printer" "$work" "$prefix" "$com" || fail "the virtual printer did not start"

# The images kept for the tests, where the program finds them (wine's Z: is the root).
images=$(cd "$(dirname "$0")/../images" && pwd)
WINEPREFIX=$prefix WINEDEBUG=-all WINEPATH="Z:$dll_dir" "$wine" "$program" "COM$com:" \
  "Z:${images//\//\\}" >"$work/program.out" 2>&1 &
program_pid=$!
wait_until_armed "$work/program.out" "$program_pid" || fail "the program did not arm the card reader"
swipe_test_card "$work" || fail "the printer took no swipe"
status=0
wait "$program_pid" || status=$?
program_pid=
[ "$status" -eq 0 ] || fail "the program failed ($status)"
grep -q '^e2e: passed' "$work/program.out" || fail "the program did not finish"

# The printer's log: the handshakes, the text in code tables 16 and 18, the barcode, the
# bitmap's raster at its own 40 x 20 dots, the card reader armed and disarmed, the handle's
# texts (in the table set, then in the tables chosen), its PNG and JPEG, and nothing it did
# not know.
stop_virtual_printer
log=$work/printer.log
expect() { expect_logged "$log" "$@"; }
expect 'ESC t 16 WPC1252' "code table 16"
expect 'text "Windows: Grüße, 4,50 €"' "the text, from the ANSI code page"
expect 'ESC t 18 PC852' "code table 18"
expect 'text "Zażółć jaźń"' "the text by its code table (ZEV_CODEPAGE=table)"
expect 'GS k CODE128 n=14 "{AZEV-WIN-0001"' "the barcode"
expect 'GS v 0 5 x 20 (40 x 20 dots)' "the bitmap's raster at its own 40 x 20 dots"
expect 'ESC M B card reader arm' "the arming"
expect "card: plain packet 'C', track 1 (55 bytes), track 2 (39 bytes)" "the swipe"
expect 'EOT card reader disarm' "the disarming"
expect 'text "Handle: Grüße?@"' "the handle's text, its ESC a '?'"
expect 'text "Auto: Zażółć "' "the handle's Polish, in the table chosen for it"
expect 'ESC t 14 PC737' "the switch to PC737 inside the line"
expect 'text "Καλημέρα "' "the Greek"
expect 'ESC t 17 PC866' "the switch to PC866"
expect 'text "Привет' "the Russian"
expect 'GS v 0 15 x 60 (120 x 60 dots)' "the PNG logo at its own 120 x 60 dots"
expect 'GS v 0 48 x 288 (384 x 288 dots)' "the JPEG photograph at the print width"
# One handshake for the default printer, one for the handle that opens the port after it.
[ "$(grep -c 'firmware version query' "$log")" -eq 2 ] || fail "not two handshakes"
if grep -q 'unknown' "$log"; then fail "the printer saw bytes it does not know"; fi
tr -d '\r' <"$work/program.out" | sed 's/^/  /'
echo "windows e2e: passed on COM$com:"
