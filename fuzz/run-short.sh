#!/bin/sh
# The short run of one fuzz target in the tests: from its seeds and a fresh corpus folder, so that every run
# of the tests costs the same. run-short.sh PROGRAM WORK SEEDS OPTIONS...
program=$1
work=$2
seeds=$3
shift 3
rm -rf "$work/corpus" && mkdir -p "$work/corpus" "$work/artifacts" || exit 1
exec "$program" "$@" -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds"
