#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs one fuzz target: replays the kept inputs of earlier findings, then fuzzes for the given
# seconds from the seeds. New corpus entries go to a temporary directory, never into the tree.
# Usage: run_target.sh PROGRAM FUZZ_DIR NAME SECONDS
set -eu
program=$1 dir=$2 name=$3 seconds=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -d "$dir/regressions/$name" ] && [ -n "$(ls -A "$dir/regressions/$name")" ]; then
  "$program" -runs=0 "$dir/regressions/$name"/*
fi
seeds=
[ -d "$dir/corpus/$name" ] && seeds="$dir/corpus/$name"
# A target's dictionary of tokens, fuzz/<name>.dict, when it has one.
dict=
[ -f "$dir/$name.dict" ] && dict="-dict=$dir/$name.dict"
cd "$work"
# shellcheck disable=SC2086
"$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  $dict "$work" $seeds
