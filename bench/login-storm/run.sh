#!/usr/bin/env bash
# A storm of logins at once: N logins sent together through lighttpd and zdb-login.exe to a fresh system,
# for each build in turn, in rounds. Prints, per build and round, how many logins got a session, how many
# a refusal page and how many were lost (no answer, or an answer that is neither), how long the storm took,
# and the most memory the machine gave to it (the fall of MemAvailable below its level before the storm).
#
#   bash bench/login-storm/run.sh [--logins 500] [--rounds 2] [--before BUILD_DIR] [BUILD_DIR]
#
# BUILD_DIR defaults to build/ of this tree; --before adds a second build (build/ of another tree) that takes
# turns with it. Each system runs with maxconnection above the number of logins, so that every login may have
# its session.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
logins=500
rounds=2
before=
after="$here/../../build"
while [ $# -gt 0 ]; do
  case "$1" in
    --logins) logins=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --before) before=$2; shift 2 ;;
    -*) echo "usage: $0 [--logins N] [--rounds N] [--before BUILD_DIR] [BUILD_DIR]" >&2; exit 2 ;;
    *) after=$1; shift ;;
  esac
done

# shellcheck source=../load/system.sh
source "$here/../load/system.sh"

work="$(mktemp -d /tmp/mvstormXXXXXX)"
trap 'mv_system_exit; rm -rf "$work"' EXIT
printf 'maxconnection = %d\n' $((logins + 100)) > "$work/server.env"

available_kib() { sed -n 's/^MemAvailable: *\([0-9]*\) kB/\1/p' /proc/meminfo; }

# One login: prints "session", "refusal" or "lost".
login_once() {
  local answer
  answer="$(curl -s -D - --max-time 120 --data-urlencode "WIT_env=demo" --data-urlencode "WIT_userid=demo" \
    --data-urlencode "WIT_passwd=demo" "$MV_URL/cgi-bin/zdb-login.exe" 2> /dev/null | tr -d '\r')" || true
  if printf '%s\n' "$answer" | grep -qi '^Set-Cookie: *MV_SES_ID_[^=]*=[1-9]'; then
    echo session
  elif printf '%s\n' "$answer" | grep -qi '<html'; then
    echo refusal
  else
    echo lost
  fi
}
export -f login_once

storm() {
  local build=$1 name=$2 round=$3
  # The after build's launcher installs either build, each laid out by the demo of its own tree.
  MV_SYSTEM_OPTIONS=(--build "$build" --source "$build/..")
  mv_system_start "$after" "$work/server.env"
  export MV_URL
  local base lowest now started ended sampler
  base=$(available_kib)
  echo "$base" > "$work/lowest"
  # Samples the machine's free memory while the storm lasts.
  (
    lowest=$base
    while [ ! -e "$work/done" ]; do
      now=$(available_kib)
      [ "$now" -lt "$lowest" ] && lowest=$now && echo "$lowest" > "$work/lowest"
      sleep 0.02
    done
  ) &
  sampler=$!
  started=$(date +%s.%N)
  seq "$logins" | xargs -P "$logins" -I{} bash -c login_once > "$work/results"
  ended=$(date +%s.%N)
  touch "$work/done"
  wait "$sampler"
  rm -f "$work/done"
  lowest=$(cat "$work/lowest")
  printf '%-7s round %d: %4d sessions %4d refusals %4d lost  %6.1f s  peak memory %6d MiB\n' "$name" "$round" \
    "$(grep -c '^session$' "$work/results" || true)" "$(grep -c '^refusal$' "$work/results" || true)" \
    "$(grep -c '^lost$' "$work/results" || true)" "$(awk -v a="$started" -v b="$ended" 'BEGIN { print b - a }')" \
    $(((base - lowest) / 1024))
  mv_system_stop
}

echo "$logins logins at once, $rounds rounds"
for ((round = 1; round <= rounds; round++)); do
  [ -n "$before" ] && storm "$before" before "$round"
  storm "$after" after "$round"
done
