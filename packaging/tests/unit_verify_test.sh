#!/usr/bin/env bash
# The unit as an installation gets it: systemd-analyze verify takes it without a word, with the
# installation's folder filled in everywhere.
#   unit_verify_test.sh BUILD-DIR
set -euo pipefail
build=$1

P=$(mktemp -d /tmp/mvuXXXXXX)
trap 'rm -rf "$P"' EXIT
cmake --install "$build" --prefix "$P" > /dev/null
unit="$P/lib/systemd/morvane.service"

if grep -nE '@[A-Z_]+@' "$unit"; then
  echo "a placeholder was left in $unit" >&2
  exit 1
fi
grep -qx "ExecStart=$P/sbin/morvanesvc" "$unit" || { echo "ExecStart does not name $P/sbin/morvanesvc" >&2; exit 1; }
# verify reports what it ignores (an unknown key, a bad value) on standard error but still succeeds.
report=$(systemd-analyze verify "$unit" 2>&1) || { printf '%s\n' "$report" >&2; exit 1; }
if [ -n "$report" ]; then
  printf 'systemd-analyze verify complained:\n%s\n' "$report" >&2
  exit 1
fi
