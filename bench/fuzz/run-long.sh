#!/usr/bin/env bash
# Long fuzz runs: every fuzz target of fuzz/ for SECONDS seconds (default 3600), all at once, each from its
# seed corpus, and then a summary per target: runs, executions per second, corpus size, coverage, crashes.
#
#   bench/fuzz/run-long.sh [SECONDS] [OUTPUT]
#
# OUTPUT (default /tmp/morvane-fuzz-long) gets one folder per target with its program (a copy, so that a new
# build does not change a run under way), the corpus it grows, its artifacts (crash-*, leak-*, timeout-*,
# oom-*: the inputs that failed, counted as crashes; slow-unit-*: inputs that took more than 10 s, reported
# but no failure) and its log, and the summary in summary.txt. The fuzz preset is configured
# and built first. FUZZ_TARGETS="cookie zst" runs only those targets; FUZZ_INPUT_TIMEOUT (default 60) is how
# many seconds one input may take, generous because a long run shares the machine at a low priority.
set -euo pipefail
cd "$(dirname "$0")/../.."
source_dir=$PWD

seconds=${1:-3600}
output=${2:-/tmp/morvane-fuzz-long}
input_timeout=${FUZZ_INPUT_TIMEOUT:-60}

cmake --preset fuzz > /dev/null
cmake --build --preset fuzz

targets=${FUZZ_TARGETS:-$(cd build-fuzz/fuzz && ls fuzz_* | sed 's/^fuzz_//')}
mkdir -p "$output"
echo "Fuzzing $(echo $targets | wc -w) targets for $seconds s each, into $output;" \
  "started $(date -u '+%F %T') UTC"

pids=()
for target in $targets; do
  work=$output/$target
  mkdir -p "$work/corpus" "$work/artifacts"
  cp build-fuzz/fuzz/fuzz_$target "$work/"
  options=(-max_total_time="$seconds" -timeout="$input_timeout" -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$work/artifacts/")
  if [ -f "fuzz/$target.dict" ]; then options+=(-dict="$source_dir/fuzz/$target.dict"); fi
  "$work/fuzz_$target" "${options[@]}" "$work/corpus" "$source_dir/fuzz/corpus/$target" > "$work/log" 2>&1 &
  pids+=($!)
done

failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done

# The figures of one target from its log: libFuzzer's final statistics and its last status line
# ("#RUNS ... cov: EDGES ft: FEATURES corp: UNITS/SIZE ...").
stat() { sed -n "s/^stat::$2: *//p" "$output/$1/log" | tail -1; }
status() { grep -E '^#[0-9]+' "$output/$1/log" | grep ' cov: ' | tail -1; }
field() { status "$1" | sed -n "s/.* $2: \([^ ]*\).*/\1/p"; }

{
  printf '%-18s %12s %10s %14s %8s %9s %8s %5s\n' target runs exec/s corpus cov features crashes slow
  for target in $targets; do
    artifacts=$output/$target/artifacts
    crashes=$(find "$artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
      -o -name 'oom-*' \) | wc -l)
    slow=$(find "$artifacts" -type f -name 'slow-unit-*' | wc -l)
    printf '%-18s %12s %10s %14s %8s %9s %8s %5s\n' "$target" "$(stat "$target" number_of_executed_units)" \
      "$(stat "$target" average_exec_per_sec)" "$(field "$target" corp)" "$(field "$target" cov)" \
      "$(field "$target" ft)" "$crashes" "$slow"
  done
  echo "corpus is units/bytes; cov counts covered edges, features the fuzzer's finer coverage signals;" \
    "slow counts inputs that took more than 10 s."
  echo "finished $(date -u '+%F %T') UTC"
} | tee "$output/summary.txt"

if [ "$failed" -ne 0 ]; then
  echo "A target stopped on a failure: see its artifacts and the end of its log." |
    tee -a "$output/summary.txt"
  exit 1
fi
