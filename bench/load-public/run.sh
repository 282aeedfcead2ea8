#!/usr/bin/env bash
# The load run of anonymous traffic: visitors who do not log in make get requests at once through lighttpd,
# served by the dispatcher's pool of public sessions, for each pool size in turn; in the same run of the
# system the same lighttpd serves the trivial C CGI program of bench/load under the same load. Prints the
# requests per second of both for every pool size, their ratio, their p99 latency and the processor time a
# visitor's request costs each process kind. Each pool size gets a system of its own,
# started and stopped with bench/load/system.sh; every process it starts is stopped.
#
#   bench/load-public/run.sh [--build DIR] [--pools "1 2 4 8"] [--connections N] [--requests N] [--seconds S]
#                            [--reloadafter R]
#
# DIR is a build of the whole tree (default: build/ at the top). Each load stops after N requests (default
# 5000) or S seconds (default 15), whichever comes first, with N connections at once (default 16), each
# sending its requests one after the other. R, when given, is the public sessions' "reloadafter" (the
# server environment's; the system's default of 1000 otherwise), so that a run can make the pool replace
# its sessions often.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
load="$here/../load"
build="$here/../../build"
pools="1 2 4 8"
connections=16
requests=5000
seconds=15
reloadafter=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2 ;;
    --pools) pools=$2 ;;
    --connections) connections=$2 ;;
    --requests) requests=$2 ;;
    --seconds) seconds=$2 ;;
    --reloadafter) reloadafter=$2 ;;
    *)
      echo "usage: $0 [--build DIR] [--pools \"1 2 4 8\"] [--connections N] [--requests N] [--seconds S]" \
        "[--reloadafter R]" >&2
      exit 2
      ;;
  esac
  shift 2
done

# The visitors' gallery page of the demo, a public template drawn by a public session.
visit_path="/cgi-bin/zdb-get.exe?WIT_template=tm/visit"

# One system with a pool of size sessions: prints "size visitors_rps visitors_failed baseline_rps
# baseline_failed". Runs in a subshell of its own, so that each system has its own work folder and stops
# when the subshell ends.
measure_pool() (
  local size=$1
  source "$load/system.sh"
  source "$load/measure.sh"
  trap mv_system_exit EXIT
  trap 'exit 130' INT TERM

  # Room for the pool; the pool's log stays off, as it would under load.
  printf 'maxconnection = 50\nnumberpublicsessions = %s\nserverloglevel = 0\n' "$size" > "$MV_WORK/server.env"
  [ -z "$reloadafter" ] || printf 'reloadafter = %s\n' "$reloadafter" >> "$MV_WORK/server.env"
  mv_system_start "$build" "$MV_WORK/server.env"
  # The pool is up once each of its sessions runs as a connection server of the dispatcher.
  mv_wait_for_connection_servers "$size"
  echo "Pool of $size: $MV_URL (installation $MV_P)" >&2
  mv_load /bench/baseline.cgi "Baseline page." "$connections" "$requests" "$seconds" >&2
  local baseline_rps=$MV_RPS baseline_failed=$MV_FAILED baseline_p99=$MV_P99
  mv_measure "$visit_path" "Visit the gallery" "$connections" "$requests" "$seconds" >&2
  echo "$size $MV_RPS $MV_FAILED $baseline_rps $baseline_failed $MV_P99 $baseline_p99 $MV_CPU_MS"
)

results=()
port_base=${MORVANE_BENCH_PORT_BASE:-}
for size in $pools; do
  # Each system a block of ports of its own, as ports.sh hands them out within one shell.
  results+=("$(MORVANE_BENCH_PORT_BASE=$port_base measure_pool "$size")")
  [ -z "$port_base" ] || port_base=$((port_base + 10))
done

failed=0
{
  echo
  echo "Figures: anonymous gets of $visit_path on $(nproc) cores, $connections connections at once,"
  echo "at most $requests requests or $seconds s a load; the baseline CGI in the same run of the system"
  echo "(processor time a visitor's request in ms: lighttpd, the CGI programs, morvaned, mvconnd)"
  printf '  %-5s  %-22s  %-22s  %-6s  %-17s  %s\n' pool "visitors (requests/s)" "baseline (requests/s)" "ratio" \
    "p99 ms (baseline)" "processor time"
  for line in "${results[@]}"; do
    read -r size rps rps_failed baseline baseline_failed p99 baseline_p99 cpu <<< "$line"
    ratio="$(awk -v a="$rps" -v b="$baseline" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "n/a" }')"
    printf '  %-5s  %-22s  %-22s  %-6s  %-17s  %s\n' "$size" "$rps ($rps_failed failed)" \
      "$baseline ($baseline_failed failed)" "$ratio" "$p99 ($baseline_p99)" "$cpu"
    [ "$rps_failed" = 0 ] && [ "$baseline_failed" = 0 ] || failed=1
  done
}
if [ "$failed" != 0 ]; then
  echo "Some requests failed: the figures above do not stand for a sound run." >&2
  exit 1
fi
