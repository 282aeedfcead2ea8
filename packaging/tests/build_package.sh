#!/usr/bin/env bash
# Makes the Debian package of a build tree into a folder of the tests' own, as `--target package` does, and
# checks its name: morvane_<version>_amd64.deb.
#   build_package.sh BUILD-DIR OUT-DIR VERSION
set -euo pipefail
build=$1 out=$2 version=$3

rm -rf "$out"
mkdir -p "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" > "$out/cpack.log" 2>&1 || {
  cat "$out/cpack.log" >&2
  exit 1
}
rm -rf "$out/_CPack_Packages"
deb="$out/morvane_${version}_amd64.deb"
if [ ! -f "$deb" ]; then
  echo "no $deb; cpack made: $(ls "$out")" >&2
  exit 1
fi
