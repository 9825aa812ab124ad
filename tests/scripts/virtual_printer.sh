# SPDX-License-Identifier: MIT
# Sourced by the end-to-end test scripts: the virtual printer on a pseudo-terminal, taking
# control commands on a FIFO that descriptor 3 writes to, and the test card swiped on it.

# start_virtual_printer PROGRAM WORK NAME [OPTION...]: the printer's link is WORK/printer, its
# answers and errors go to WORK/printer.out and WORK/printer.err; sets printer_pid. Fails when
# the link does not appear within 5 s.
start_virtual_printer() {
  local program=$1 work=$2 name=$3
  shift 3
  mkfifo "$work/control"
  "$program" --link "$work/printer" --name "$name" --stdin "$@" \
    >"$work/printer.out" 2>"$work/printer.err" <"$work/control" &
  printer_pid=$!
  exec 3>"$work/control"
  for _ in $(seq 100); do
    [ -e "$work/printer" ] && return 0
    sleep 0.05
  done
  return 1
}

# swipe_test_card WORK: swipes the test card's tracks 1 and 2; the printer refuses a swipe
# until the application has armed its reader, so it is asked again for up to 10 s, until it
# answers one more "ok" than before.
swipe_test_card() {
  local work=$1 before
  before=$(grep -c '^ok' "$work/printer.out") || true
  for _ in $(seq 100); do
    echo "swipe --track1 '%B4111111111111111^TEST/CARD^2812101000000000000000000?'" \
      "--track2 ';4111111111111111=28121010000000000000?'" >&3
    sleep 0.1
    (($(grep -c '^ok' "$work/printer.out") > before)) && return 0
  done
  return 1
}
