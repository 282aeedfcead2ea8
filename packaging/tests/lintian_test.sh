#!/usr/bin/env bash
# lintian, pedantic, finds no error and no warning in the package (what it overrides says why in the
# package's lintian-overrides).
#   lintian_test.sh DEB
set -euo pipefail
deb=$1

report=$(lintian --pedantic --fail-on error,warning "$deb" 2>&1) || status=$?
findings=$(printf '%s\n' "$report" | grep -E '^[EW]: ' || true)
if [ "${status:-0}" -ne 0 ] || [ -n "$findings" ]; then
  printf 'lintian found:\n%s\n' "$report" >&2
  exit 1
fi
