#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows SDK as a developer receives it: makes the zip with scripts/package --windows from
# build-win64/ and build-win32/ as they stand, unpacks it, and checks that it holds exactly the
# files it should, each DLL of its architecture, and the tree's own files.
# Usage: unpack.sh SOURCE_TREE OBJDUMP WORK_DIR      (the SDK is unpacked into WORK_DIR/sdk)
set -euo pipefail
root=$1
objdump=$2
work=$3
fail() {
  echo "sdk: $*" >&2
  exit 1
}
rm -rf "$work"
mkdir -p "$work"
"$root/scripts/package" --windows --no-build --out "$work/out" >"$work/package.log" 2>&1 ||
  fail "scripts/package --windows failed: $(cat "$work/package.log")"
zips=("$work"/out/zev-sdk-*-windows.zip)
[ ${#zips[@]} -eq 1 ] && [ -f "${zips[0]}" ] || fail "no one zip in $work/out: ${zips[*]}"
unzip -q "${zips[0]}" -d "$work/sdk" || fail "${zips[0]} does not unpack"
name=$(basename "${zips[0]}" .zip)
sdk=$work/sdk/$name
[ -d "$sdk" ] || fail "the zip has no folder $name"

# Every file, and nothing else (the examples as the tree has them).
expected=$(
  printf '%s\n' x64/ZEV.dll x64/ZEV.lib x64/zev.def x86/ZEV.dll x86/ZEV.lib x86/zev.def \
    include/zev.h docs/guide.md docs/results.md docs/windows.md LICENSE THIRD-PARTY-NOTICES
  (cd "$root/examples/windows" && find . -type f | sed 's|^\./|examples/|')
)
actual=$(cd "$sdk" && find . -type f | sed 's|^\./||')
diff <(sort <<<"$expected") <(sort <<<"$actual") >"$work/files.diff" ||
  fail "the SDK's files differ (< wanted, > found): $(cat "$work/files.diff")"

for arch in x64:build-win64:pei-x86-64 x86:build-win32:pei-i386; do
  IFS=: read -r dir tree format <<<"$arch"
  header=$("$objdump" -f "$sdk/$dir/ZEV.dll") || fail "objdump cannot read $dir/ZEV.dll"
  grep -q "file format $format" <<<"$header" ||
    fail "$dir/ZEV.dll is not $format"
  for f in ZEV.dll ZEV.lib zev.def; do
    cmp -s "$sdk/$dir/$f" "$root/$tree/$f" || fail "$dir/$f is not $tree/$f"
  done
done
cmp -s "$sdk/x64/zev.def" "$root/src/interface/zev.def" || fail "zev.def is not the tree's"
for f in include/zev.h docs/guide.md docs/results.md docs/windows.md LICENSE THIRD-PARTY-NOTICES; do
  cmp -s "$sdk/$f" "$root/$f" || fail "$f is not the tree's"
done
echo "sdk: $name.zip holds its $(wc -l <<<"$actual") files, the DLLs of x64 and x86"
