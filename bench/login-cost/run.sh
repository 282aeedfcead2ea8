#!/usr/bin/env bash
# What the memory of failed logins costs a correct login: N correct logins one after the other through
# lighttpd and zdb-login.exe, for each build in turn, in rounds, with the memory full of other clients'
# failures (its bound of 4096 keys) for a build that keeps one. Prints the median time of a login for each
# build and round, and the ratio after/before.
#
#   bash bench/login-cost/run.sh --before BUILD_DIR [--logins 100] [--rounds 3] [BUILD_DIR]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
logins=100
rounds=3
before=
after="$here/../../build"
while [ $# -gt 0 ]; do
  case "$1" in
    --logins) logins=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --before) before=$2; shift 2 ;;
    -*) echo "usage: $0 --before BUILD_DIR [--logins N] [--rounds N] [BUILD_DIR]" >&2; exit 2 ;;
    *) after=$1; shift ;;
  esac
done
[ -n "$before" ] || { echo "$0: --before BUILD_DIR is needed" >&2; exit 2; }

# shellcheck source=../load/system.sh
source "$here/../load/system.sh"

work="$(mktemp -d /tmp/mvlogincostXXXXXX)"
trap 'mv_system_exit; rm -rf "$work"' EXIT
printf 'maxconnection = %d\n' $((logins + 100)) > "$work/server.env"

# The failures of 4096 other addresses and accounts, recent enough to be remembered.
fill_memory() {
  local now
  now=$(date +%s)
  awk -v now="$now" 'BEGIN { for (i = 0; i < 2048; i++) { printf "A 10.%d.%d.%d 3 %d\nU guess%d 3 %d\n",
    int(i / 65536) % 256, int(i / 256) % 256, i % 256, now, i, now } }' > "$MV_P/run/loginfailures"
}

# Median milliseconds of one correct login, over N in a row.
logins_ms() {
  local i
  for ((i = 0; i < logins; i++)); do
    curl -s -o /dev/null -w '%{time_total}\n' --max-time 60 --data "WIT_env=demo&WIT_userid=demo&WIT_passwd=demo" \
      "$MV_URL/cgi-bin/zdb-login.exe"
  done | sort -n | awk '{ t[NR] = $1 } END { printf "%.2f\n", t[int((NR + 1) / 2)] * 1000 }'
}

run_build() {
  local build=$1 name=$2 round=$3
  MV_SYSTEM_OPTIONS=(--build "$build" --source "$build/..")
  mv_system_start "$after" "$work/server.env"
  fill_memory
  local ms
  ms=$(logins_ms)
  printf '%-7s round %d: median login %8.2f ms\n' "$name" "$round" "$ms" >&2
  echo "$ms"
  mv_system_stop
}

echo "$logins correct logins in a row, $rounds rounds"
for ((round = 1; round <= rounds; round++)); do
  # The order turns from round to round.
  if ((round % 2)); then
    b=$(run_build "$before" before "$round"); a=$(run_build "$after" after "$round")
  else
    a=$(run_build "$after" after "$round"); b=$(run_build "$before" before "$round")
  fi
  awk -v a="$a" -v b="$b" -v r="$round" 'BEGIN { printf "round %d: after/before %.3f\n", r, a / b }'
done
