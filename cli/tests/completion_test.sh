#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The bash completion against the built program: commands, their options, option values and
# the symbologies, each offered for a partial word.
# Usage: completion_test.sh COMPLETION_FILE DIRECTORY_OF_ZEV
set -euo pipefail
source "$1"
PATH=$2:$PATH
failures=0

# Completes the words (the last one partial) and checks that every expected word is offered.
expect() {
  local line=$1
  shift
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _zev || true
  local want
  for want in "$@"; do
    # grep reads every word (no -q): quitting at the first match could cut printf off with
    # SIGPIPE, which pipefail would take for no match.
    if ! printf '%s\n' "${COMPREPLY[@]}" | grep -xF -- "$want" >/dev/null; then
      echo "FAIL: '$line' does not offer '$want' (offers: ${COMPREPLY[*]:-nothing})"
      failures=$((failures + 1))
    fi
  done
}

expect "zev te" text
expect "zev " status text image print codepages raw card help
expect "zev --p" --port
expect "zev --port COM1: pr" print
expect "zev text --co" --codepage --code-table
expect "zev text --codepage cp85" cp852 cp858 cp850
expect "zev image --dither a" atkinson
expect "zev image --w" --width
expect "zev raw --" --file --reply
expect "zev print --k" --keep-going
expect "zev barcode co" code128 code39 code93 codabar
expect "zev help im" image
expect "zev text --align c" center

if ((failures)); then
  echo "$failures completion checks failed"
  exit 1
fi
echo "completion: all checks passed"
