#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The CUPS driver end to end: a private cupsd (its own ServerRoot, RequestRoot and ServerBin
# with the built backend and filter, listening on 127.0.0.1 only, no browsing) and a queue
# whose backend prints on the virtual printer. A one-page PDF and a text file are printed
# with lp and read back from the paper (OCR, the QR decoded); a job sent while the cover is
# open waits, with the reason in lpstat, and prints once when it closes; a job during which
# the printer falls silent is not lost but printed once the printer answers again.
# Usage: cupsd_test.sh BUILD_DIR SOURCE_DIR   (exits 77, skipped, where cups is not installed)
set -euo pipefail
build=$1
source=$2
python=/usr/bin/python3  # Debian's, with PIL and zxing-cpp

for tool in /usr/sbin/cupsd lpadmin lp lpstat lpinfo ps2pdf tesseract; do
  if ! command -v "$tool" >/dev/null; then
    echo "cupsd_test: skipped: $tool is not installed (scripts/setup installs cups)"
    exit 77
  fi
done
if [ "$(id -u)" -ne 0 ]; then
  # cupsd runs filters as lp and a backend of mode 0700 as root only when it is root itself.
  echo "cupsd_test: skipped: a private cupsd with a root backend needs root"
  exit 77
fi

work=$(mktemp -d /tmp/zev-cupsd.XXXXXX)
chmod 755 "$work"  # the filters run as lp and read the job's files below it
cupsd_pid=
printer_pid=
cleanup() {
  local status=$?
  [ -n "$cupsd_pid" ] && kill -TERM "$cupsd_pid" 2>/dev/null && wait "$cupsd_pid" 2>/dev/null
  [ -n "$printer_pid" ] && kill -TERM "$printer_pid" 2>/dev/null && wait "$printer_pid" 2>/dev/null
  if ((status != 0)) && [ -f "$work/log/error_log" ]; then
    echo "--- the scheduler's log (end):"
    grep -v 'DEBUG2\|\[Client ' "$work/log/error_log" | tail -60
  fi
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
fail() {
  echo "cupsd_test: $*" >&2
  exit 1
}
step() { echo "cupsd_test: $*"; }
# eventually SECONDS COMMAND...: true once the command succeeds, looking every 0.2 s.
eventually() {
  local limit=$(($1 * 5))
  shift
  for ((i = 0; i < limit; i++)); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}

# The virtual printer, with its control socket.
mkdir "$work/printer"
"$build/sim/zev-virtual-printer" --link "$work/printer/COM1" --png "$work/printer/paper.png" \
  --log "$work/printer/log" >"$work/printer/out" 2>"$work/printer/err" &
printer_pid=$!
eventually 5 test -S "$work/printer/COM1.ctl" ||
  fail "the virtual printer did not start: $(cat "$work/printer/err")"
control() {
  "$python" - "$work/printer/COM1.ctl" "$*" <<'EOF'
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.sendall(sys.argv[2].encode() + b"\n")
answer = s.makefile().readline().strip()
print(answer)
sys.exit(0 if answer.startswith("ok") else 1)
EOF
}
# How many jobs have reached the printer: each begins by resetting it.
jobs_on_paper() { grep -c 'ESC @ initialize' "$work/printer/log" || true; }
# The codes on the paper as zxing-cpp reads them, one a line.
paper_codes() {
  control png "$work/paper.png" >/dev/null || fail "the virtual printer drew no paper"
  "$python" -c 'import sys, zxingcpp; from PIL import Image
print("\n".join(r.text for r in zxingcpp.read_barcodes(Image.open(sys.argv[1]))))' "$work/paper.png"
}
paper_text() {
  control png "$work/paper.png" >/dev/null || fail "the virtual printer drew no paper"
  tesseract "$work/paper.png" - 2>/dev/null
}

# The scheduler's own tree: programs from the system, the backend and the filter from the
# build (CUPS runs only programs that root owns and no one else may change).
root=$work/root
bin=$work/bin
mkdir -p "$root/ppd" "$root/ssl" "$work/spool/tmp" "$work/state" "$work/cache" "$work/log" \
  "$bin/backend" "$bin/filter"
for d in /usr/lib/cups/*; do
  case ${d##*/} in backend | filter) ;; *) ln -s "$d" "$bin/" ;; esac
done
for f in /usr/lib/cups/filter/*; do ln -s "$f" "$bin/filter/"; done
install -m 0700 "$build/cups/backend/zev" "$bin/backend/zev"
install -m 0755 "$build/cups/filter/rastertozev" "$bin/filter/rastertozev"
chmod 0755 "$bin" "$bin/backend" "$bin/filter"
chmod 1777 "$work/spool/tmp"

port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$root/cups-files.conf" <<EOF
ServerRoot $root
RequestRoot $work/spool
TempDir $work/spool/tmp
ServerBin $bin
StateDir $work/state
CacheDir $work/cache
AccessLog $work/log/access_log
ErrorLog $work/log/error_log
PageLog $work/log/page_log
User lp
Group lp
SystemGroup root
FileDevice No
Printcap $work/printcap
SetEnv ZEV_PORT_COM1 $work/printer/COM1
EOF
cat >"$root/cupsd.conf" <<EOF
Listen 127.0.0.1:$port
Browsing No
BrowseLocalProtocols none
DefaultShared No
WebInterface No
LogLevel debug
# A job the backend hands back is tried again a second later.
JobRetryInterval 1
JobRetryLimit 50
<Location />
  Order allow,deny
  Allow from 127.0.0.1
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow from 127.0.0.1
  </Limit>
</Policy>
EOF
export CUPS_SERVER=127.0.0.1:$port
# lpstat -r exits 0 whether or not a scheduler answers: only its words tell. Before cupsd
# starts nothing listens on the port, so the check must say no.
scheduler_running() { [ "$(LC_ALL=C lpstat -r 2>/dev/null)" = "scheduler is running" ]; }
scheduler_running && fail "the scheduler check says yes before cupsd has started"
/usr/sbin/cupsd -f -c "$root/cupsd.conf" -s "$root/cups-files.conf" \
  >"$work/log/cupsd.out" 2>&1 &
cupsd_pid=$!
cupsd_up() {
  kill -0 "$cupsd_pid" 2>/dev/null || fail "cupsd exited: $(cat "$work/log/cupsd.out")"
  scheduler_running
}
eventually 20 cupsd_up ||
  fail "the scheduler did not start on port $port: $(cat "$work/log/cupsd.out")"
step "cupsd runs on 127.0.0.1:$port"

# Discovery: every port the backend lists, with the scheduler's environment, comes as a zev:
# URI of the serial class; the port name COM1 that SetEnv points at the virtual printer is
# among them, by the library's port rule.
lpinfo -v >"$work/devices" 2>&1 || fail "lpinfo -v failed: $(cat "$work/devices")"
ZEV_PORT_COM1=$work/printer/COM1 "$build/cups/backend/zev" >"$work/listed" ||
  fail "the backend did not list its ports"
while read -r class uri _; do
  [ "$class" = serial ] && [[ $uri == zev:/* ]] || fail "the backend listed '$class $uri'"
  grep -q "^serial $uri\$" "$work/devices" || fail "lpinfo -v does not show $uri"
done <"$work/listed"
com1='^serial zev:/COM1 "Unknown" "Port COM1: ('"$work"'/printer/COM1, set by ZEV_PORT_COM1)"'
grep -q "$com1" "$work/listed" || fail "the backend does not list the port COM1: $(cat "$work/listed")"
step "lpinfo -v shows the backend's $(wc -l <"$work/listed") ports, zev:/COM1 among them"

lpadmin -p zev -v zev:/COM1 -P "$build/cups/ppd/zev58.ppd" -o position-default=top \
  -o printer-error-policy=retry-job -E || fail "lpadmin could not add the queue"
step "queue zev added: zev:/COM1, zev58.ppd"

# print FILE [OPTION...]: submits the file and prints its job number.
print() {
  local file=$1 out
  shift
  out=$(lp -d zev "$@" "$file") || fail "lp $file failed: $out"
  sed -n 's/^request id is zev-\([0-9]*\) .*/\1/p' <<<"$out"
}
job_completed() { grep -q "\[Job $1\] Job completed\." "$work/log/error_log"; }
wait_done() {
  eventually "$2" job_completed "$1" || fail "job $1 did not complete: $(lpstat -l -o zev)"
}

# A one-page PDF: text, and a QR Code of the receipt's address.
ps2pdf "$source/cups/tests/receipt.ps" "$work/receipt.pdf"
job=$(print "$work/receipt.pdf")
wait_done "$job" 60
text=$(paper_text)
for word in RECEIPT 19.90 Thank; do
  grep -q "$word" <<<"$text" || fail "the PDF's '$word' is not on the paper: $text"
done
qr=$(paper_codes)
[ "$qr" = "https://zev.example/r/0042" ] || fail "the paper's QR Code reads '$qr'"
grep -q "^PAGE: 1 1" <(grep "\[Job $job\]" "$work/log/error_log" | sed 's/.*\] //') ||
  fail "the backend reported no page for job $job"
step "PDF: printed, read back by OCR, its QR Code decodes"

printf 'ZEV TEXT JOB\nSECOND LINE 4711\n' >"$work/note.txt"
job=$(print "$work/note.txt")
wait_done "$job" 60
text=$(paper_text)
grep -q "TEXT JOB" <<<"$text" && grep -q "4711" <<<"$text" ||
  fail "the text file is not on the paper: $text"
step "text file: printed and read back"

# Cover open: the job waits, and lpstat says why; once the cover closes it prints once.
control cover open >/dev/null
before=$(jobs_on_paper)
printf 'COVER WAS OPEN\n' >"$work/cover.txt"
job=$(print "$work/cover.txt")
reason_shown() { lpstat -l -p zev | grep -q 'cover-open-error'; }
eventually 60 reason_shown || fail "lpstat does not show the open cover: $(lpstat -l -p zev)"
lpstat -p zev | grep -q "cover is open" || fail "lpstat -p does not say why: $(lpstat -p zev)"
sleep 2
job_completed "$job" && fail "job $job completed with the cover open"
[ "$(jobs_on_paper)" = "$before" ] || fail "job $job was printed with the cover open"
control cover closed >/dev/null
wait_done "$job" 60
[ "$(jobs_on_paper)" = $((before + 1)) ] ||
  fail "job $job reached the printer $(($(jobs_on_paper) - before)) times, not once"
lpstat -l -p zev | grep -q 'cover-open-error' && fail "the reason stayed after the cover closed"
step "cover open: job $job waited, lpstat showed the reason, printed once after closing"

# The printer falls silent while the job goes out: the job is handed back, not completed,
# and prints in full once the printer answers again.
control throttle 3000 >/dev/null
before=$(jobs_on_paper)
job=$(print "$work/receipt.pdf")
started() { (($(jobs_on_paper) > before)); }
eventually 60 started || fail "job $job did not start"
control silent on >/dev/null
# The line says what happens to the job, then the library's words for what failed.
handed_back_line="\[Job $job\] .*stopped answering; the job stays queued and will be sent again\."
handed_back_line+=" [A-Z].* on COM1: .*; try: "
handed_back() { grep -q "$handed_back_line" "$work/log/error_log"; }
eventually 60 handed_back || fail "the backend did not hand job $job back"
# The printer's message in lpstat is the backend's: why the job went back (from this try, or
# from the next one, which finds the printer silent too).
printer_says_why() { lpstat -l -p zev | grep -q "the job stays queued and will be sent again\. "; }
eventually 20 printer_says_why || fail "lpstat -l -p does not say why: $(lpstat -l -p zev)"
job_completed "$job" && fail "job $job was marked done while the printer was silent"
lpstat -o zev | grep -q "^zev-$job " || fail "job $job left the queue: $(lpstat -W all -o zev)"
control silent off >/dev/null
control throttle off >/dev/null
wait_done "$job" 90
(($(jobs_on_paper) >= before + 2)) || fail "job $job was not sent again after the silence"
qr=$(paper_codes | sort -u)
[ "$qr" = "https://zev.example/r/0042" ] || fail "after the silence the paper's QR reads '$qr'"
step "silent mid-job: job $job was kept and printed once the printer answered"

kill -TERM "$cupsd_pid"
wait "$cupsd_pid" || true
cupsd_pid=
step "cupsd stopped"
