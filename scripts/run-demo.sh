#!/usr/bin/env bash
# Installs what is missing, builds and installs Morvane into demo-run/, and starts the system on the demo
# database.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)"
cmake --install build --prefix "$PWD/demo-run" > /dev/null
echo "Morvane is built and installed in $PWD/demo-run."
echo "The servers are not there yet: there is no dispatcher to start."
