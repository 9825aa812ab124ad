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

# wait_until_armed OUTPUT PID: waits up to 60 s for the program PID to print a line beginning
# with "armed" into OUTPUT (its card reader is armed); fails when it ends or the time runs out.
wait_until_armed() {
  local output=$1 pid=$2
  for _ in $(seq 600); do
    grep -q '^armed' "$output" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q '^armed' "$output"
}

# stop_virtual_printer: ends the printer with its quit command and waits for it, so that its
# log is complete; clears printer_pid.
stop_virtual_printer() {
  echo quit >&3
  exec 3>&-
  wait "$printer_pid" || true
  printer_pid=
}

# expect_logged LOG TEXT WHAT: the printer's log holds TEXT, else the caller's fail() is told
# what is missing.
expect_logged() {
  grep -qF -- "$2" "$1" || fail "the printer's log lacks: $3"
}

# end_processes PID...: ends each process given (an empty one is skipped) and reaps it.
end_processes() {
  local pid
  for pid in "$@"; do
    [ -n "$pid" ] || continue
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}

# show_files FILE...: each file that is not empty, under its name, on standard error.
show_files() {
  local f
  for f in "$@"; do
    [ -s "$f" ] && { echo "--- $f" >&2; tr -d '\r' <"$f" >&2; }
  done
  return 0
}
