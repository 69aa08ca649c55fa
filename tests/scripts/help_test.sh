#!/usr/bin/env bash
# Every script of scripts/ answers -h and --help with its usage and exit status 0, and touches
# nothing: no build, no install, no file made, changed or removed.
#   help_test.sh <scripts folder>
# The scripts run from a copy in a scratch checkout (they work relative to their own folder), with
# a build/ and docs/screenshots/ holding files, so that a script that goes on past --help cannot
# harm the real build this test runs from. The programs they would build or install with are
# stand-ins that leave a note and fail, so reaching one is seen even when it leaves no file.
set -euo pipefail
scripts=${1:?usage: help_test.sh <scripts folder>}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
repo="$scratch/repo"
mkdir -p "$repo/build/demo-run/shots" "$repo/build/player/data" "$repo/build-fuzz" \
  "$repo/docs/screenshots" "$scratch/bin"
cp -rp "$scripts" "$repo/scripts"
echo kept >"$repo/build/CMakeCache.txt"
echo kept >"$repo/build/demo-run/shots/frame_000060.png"
echo kept >"$repo/build/player/data/grpack_v.mlz"
echo kept >"$repo/docs/screenshots/title.png"
for tool in cmake ninja make apt-get sudo dpkg-query valgrind clang clang++ convert; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/called"\nexit 1\n' "$tool" "$scratch" >"$scratch/bin/$tool"
  chmod +x "$scratch/bin/$tool"
done

# Names, sizes, modes and modification times of everything in the scratch checkout.
snapshot() {
  find "$repo" -printf '%P %s %m %T@\n' | sort
}

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

checked=0
for script in "$repo"/scripts/*; do
  [ -f "$script" ] && [ -x "$script" ] || continue
  name=$(basename "$script")
  checked=$((checked + 1))
  # Each flag alone, and after another argument (demo's and frame-profile's own options).
  for args in "--help" "-h" "--window --help" "fast -h"; do
    before=$(snapshot)
    rm -f "$scratch/called"
    status=0
    output=$(cd "$scratch" && PATH="$scratch/bin:$PATH" "$script" $args 2>&1) || status=$?
    [ "$status" = 0 ] || fail "scripts/$name $args: exit status $status"
    grep -q "scripts/$name" <<<"$output" || fail "scripts/$name $args: no usage line naming it"
    [ ! -e "$scratch/called" ] || fail "scripts/$name $args ran: $(head -n 1 "$scratch/called")"
    after=$(snapshot)
    [ "$before" = "$after" ] || fail "scripts/$name $args changed files:
$(diff <(echo "$before") <(echo "$after") || true)"
  done
done
[ "$checked" -gt 0 ] || fail "no scripts found in $scripts"
[ "$failures" = 0 ] && echo "$checked scripts answer --help and -h"
exit $((failures > 0))
