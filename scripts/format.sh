#!/usr/bin/env bash
# Formats every C and C++ file of the tree as the project's .clang-format says: the files the format check of
# the test run looks at (cmake/SourceFiles.cmake).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -DMORVANE_SOURCE_DIR="$PWD" -P cmake/ListSourceFiles.cmake | xargs -r clang-format -i
