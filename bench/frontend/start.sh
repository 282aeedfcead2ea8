#!/usr/bin/env bash
# The start cost of the CGI front end beside the trivial C CGI program of the load runs: the program of a
# build (and of a baseline build) answers a get for a session that has ended (page 2005, no server runs),
# which is start, cookie, one registry read, a failed pipe connection, the page and exit. The programs take
# turns in rounds; per program the smallest wall and CPU time of a round are printed and the ratios of the
# trivial CGI to each (1.0: as fast as the trivial CGI).
#
#   start.sh BUILD [BASELINE_BUILD] [--rounds N] [--runs N]
#
# BUILD and BASELINE_BUILD are build trees of the whole tree (their frontend/zdb-login.exe runs as
# zdb-get.exe; BUILD's bench/load/mv-baseline-cgi and bench/frontend/mv-start-loop are used).
set -euo pipefail

builds=()
rounds=10
runs=50
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) builds+=("$(cd "$1" && pwd)"); shift ;;
  esac
done
if [ ${#builds[@]} -lt 1 ]; then
  echo "Usage: $0 BUILD [BASELINE_BUILD] [--rounds N] [--runs N]" >&2
  exit 2
fi
loop="${builds[0]}/bench/frontend/mv-start-loop"
trivial="${builds[0]}/bench/load/mv-baseline-cgi"
for program in "$loop" "$trivial"; do
  [ -x "$program" ] || { echo "$program is missing: build the tree first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/mvstartXXXXXX)
trap 'rm -rf "$work"' EXIT
programs=("$trivial")
labels=(build baseline)
for i in "${!builds[@]}"; do
  mkdir -p "$work/${labels[$i]}/cgi-bin"
  cp "${builds[$i]}/frontend/zdb-login.exe" "$work/${labels[$i]}/cgi-bin/"
  ln -s zdb-login.exe "$work/${labels[$i]}/cgi-bin/zdb-get.exe"
  programs+=("$work/${labels[$i]}/cgi-bin/zdb-get.exe")
done

export MORVANE_REGISTRY="$work/registry" GATEWAY_INTERFACE=CGI/1.1 REQUEST_METHOD=GET QUERY_STRING=WIT_template=t
export HTTP_COOKIE="MV_SES_ID_$(hostname)=1; MV_SES_KEY_$(hostname)=00"
for ((round = 1; round <= rounds; round++)); do
  for program in "${programs[@]}"; do "$loop" "$runs" "$program"; done
done | awk -v trivial="$trivial" '
  { if (!($1 in wall) || $2 < wall[$1]) wall[$1] = $2; if (!($1 in cpu) || $3 < cpu[$1]) cpu[$1] = $3; order[$1] = NR }
  END {
    for (p in wall) {
      name = p == trivial ? "trivial C CGI" : p
      sub(/.*\/mvstart[^\/]*\//, "", name)
      sub(/\/cgi-bin.*/, "", name)
      printf "%-14s wall %.3f ms  cpu %.3f ms  trivial/this: wall %.2f  cpu %.2f\n", name, wall[p], cpu[p], wall[trivial] / wall[p], cpu[trivial] / cpu[p]
    }
  }'
