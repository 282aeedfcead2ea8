#!/usr/bin/env bash
# Where a connection server's processor time goes under load: one system as compare.sh starts it, N
# connections asking for the menu template (logged-in sessions) or the visitors' page (a pool of 8 public
# sessions) for S seconds, with Debian's perf recording call graphs of every connection server meanwhile;
# then one session alone under strace, so that the system calls of one request can be counted. Writes into
# OUT: perf.data, report.txt (perf report, by symbol with children) and syscalls.txt (strace -c over the
# requests counted in requests.txt). Needs root (perf on other processes, strace -p).
#
#   bench/load/profile.sh [--build DIR] [--workload template|public] [--sessions N] [--seconds S] OUT
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$here/../../build"
workload=template
sessions=50
seconds=8
out=
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2 && shift 2 ;;
    --workload) workload=$2 && shift 2 ;;
    --sessions) sessions=$2 && shift 2 ;;
    --seconds) seconds=$2 && shift 2 ;;
    *) [ -z "$out" ] && out=$1 && shift || {
      echo "usage: $0 [--build DIR] [--workload template|public] [--sessions N] [--seconds S] OUT" >&2
      exit 2
    } ;;
  esac
done
[ -n "$out" ] && [[ "$workload" =~ ^(template|public)$ ]] || {
  echo "usage: $0 [--build DIR] [--workload template|public] [--sessions N] [--seconds S] OUT" >&2
  exit 2
}
mkdir -p "$out"
out="$(cd "$out" && pwd)"
source "$here/system.sh"
source "$here/measure.sh"
trap mv_system_exit EXIT
trap 'exit 130' INT TERM

pool=0
[ "$workload" = public ] && pool=8
printf 'maxconnection = %d\nnumberpublicsessions = %d\nserverloglevel = 0\n' $((sessions + pool + 10)) "$pool" \
  > "$MV_WORK/server.env"
mv_system_start "$build" "$MV_WORK/server.env"
cookies=
if [ "$workload" = template ]; then
  path="/cgi-bin/zdb-get.exe?WIT_template=tm/menu"
  expect="<b id=\"username\">$MV_DEMO_USER</b>"
  cookies="$MV_WORK/cookies"
  mv_login_sessions "$sessions" "$cookies"
else
  path="/cgi-bin/zdb-get.exe?WIT_template=tm/visit"
  expect="Visit the gallery"
  mv_wait_for_connection_servers "$pool"
fi

# A short warm-up, so that every session has compiled its template before the recording.
mv_load "$path" "$expect" "$sessions" 1000000 1 "$cookies" > /dev/null
pids=$(mv_connection_servers | paste -sd ,)
perf record -q ${MV_PERF_CALLGRAPH:--g} -o "$out/perf.data" -p "$pids" -- sleep "$seconds" 2> /dev/null &
recorder=$!
mv_load "$path" "$expect" "$sessions" 100000000 "$seconds" "$cookies"
wait "$recorder" || true
# Flat, by where the time is spent, and with what each function calls; then by library.
report() { perf report -i "$out/perf.data" --stdio -g none --percent-limit 0.3 "$@" 2> /dev/null | grep -v '^#' | grep -v '^$' || true; }
report --no-children --sort dso,symbol > "$out/report.txt"
report --children --sort symbol > "$out/report-children.txt"
report --no-children --sort dso > "$out/report-dso.txt"

# System calls: one connection, so that one connection server (a private session, or whichever public
# session the pool hands out; all of them are traced) serves every request counted.
traced=()
for pid in $(mv_connection_servers); do
  strace -c -f -o "$out/strace.$pid" -p "$pid" 2> /dev/null &
  traced+=($!)
done
sleep 1
one_cookie=
if [ -n "$cookies" ]; then
  head -1 "$cookies" > "$MV_WORK/one-cookie"
  one_cookie="$MV_WORK/one-cookie"
fi
mv_load "$path" "$expect" 1 500 30 "$one_cookie" > "$out/requests.txt"
sleep 0.5
for pid in "${traced[@]}"; do kill -INT "$pid" 2> /dev/null || true; done
for pid in "${traced[@]}"; do wait "$pid" 2> /dev/null || true; done
cat "$out"/strace.* > "$out/syscalls.txt"
rm -f "$out"/strace.*
echo "profile in $out"
