#!/usr/bin/env bash
# Installs what is missing, builds Morvane and runs every test: the default build, then the same tests built
# with AddressSanitizer and UndefinedBehaviorSanitizer (MORVANE_SKIP_SANITIZE=1 leaves the second out). The
# tests include include_rules, which holds every include to the folder rules of docs/architecture.md.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

if [ "${MORVANE_SKIP_SANITIZE:-0}" != "1" ]; then
  cmake --preset sanitize
  cmake --build --preset sanitize -j "$jobs"
  ctest --preset sanitize -j "$jobs"
fi
