# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by the Windows end-to-end scripts: the virtual printer on a COM port of a wine prefix,
# whose dosdevices/comN links to the printer's pseudo-terminal. When the script exits, the
# program under test (program_pid) and the printer are ended and the link is removed.
# shellcheck source=../scripts/virtual_printer.sh
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/virtual_printer.sh"

printer_pid=
program_pid=
com_link=
end_com_printer() {
  end_processes "$program_pid" "$printer_pid"
  [ -z "$com_link" ] || rm -f "$com_link"
}
trap end_com_printer EXIT

# start_com_printer PRINTER WORK PREFIX COM_NUMBER [OPTION...]: the printer, its log in
# WORK/printer.log, with a reader of type 'A' (all three tracks), on the prefix's COM port.
start_com_printer() {
  local printer=$1 work=$2 prefix=$3 com=$4
  shift 4
  start_virtual_printer "$printer" "$work" "COM$com" --log "$work/printer.log" --msr-type A \
    "$@" || return 1
  com_link=$prefix/dosdevices/com$com
  ln -sfn "$work/printer" "$com_link"
}
