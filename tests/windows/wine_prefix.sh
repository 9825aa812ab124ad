#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the wine prefix the Windows tests run in, once: wineboot is slow, so a prefix that is
# ready is kept, and concurrent callers wait for the one that makes it. Windows get the null
# graphics driver (no display is needed to create them), unless --display keeps the X driver
# of a new prefix; no menu entries are written to the user's desktop, and no .NET or HTML
# engine is installed.
# Usage: wine_prefix.sh PREFIX [--display]
set -euo pipefail
prefix=$1
display=${2:-}
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
[ -e "$prefix/.zev-ready" ] && exit 0

rm -rf "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
wineboot --init >/dev/null 2>&1
[ "$display" = --display ] ||
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
wineserver --wait
[ -e "$prefix/system.reg" ] || { echo "wine_prefix: wineboot made no prefix at $prefix" >&2; exit 1; }
touch "$prefix/.zev-ready"
