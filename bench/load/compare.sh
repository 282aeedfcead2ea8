#!/usr/bin/env bash
# Compares two builds under load, side by side. Each round starts a fresh system (installation, database,
# dispatcher, lighttpd) for each variant in turn: the build before, the build after, and the trivial C CGI
# program under the same lighttpd as the floor; the order of the variants turns from round to round. Every
# system is stopped before the next one starts, so no two ever share the machine. Prints one table: for each
# workload and number of sessions the requests per second, p50 and p99 latency, failed requests, the ratio
# to the trivial CGI of the same round, the proportional set size of an idle logged-in session, and the
# processor time a request costs each process kind (lighttpd, the CGI programs it starts, morvaned,
# mvconnd), each as "median (min..max)" over the rounds.
#
#   bench/load/compare.sh --before TREE_OR_BUILD --after TREE_OR_BUILD [--sessions 1,10,50,200]
#                         [--rounds 3] [--seconds 5] [--workloads template,media,public-1,public-8,media-10m]
#                         [--raw FILE]
#
# TREE_OR_BUILD is a build folder or a source tree with its build in build/; each build is laid out by the
# demo of its own tree. The launcher, the load client and the baseline program come from the "after" build,
# which must hold this tree's bench pieces. The workloads: template (a logged-in session's template page,
# tm/menu), media (a logged-in session's picture), public-1 and public-8 (an anonymous visitor's page through
# a pool of 1 and of 8 public sessions), media-10m (a logged-in session's media object of 10 MB, against the
# same bytes as a file that lighttpd serves itself, measured in the floor's system). At N sessions the load client keeps N connections busy at once, each
# with a session of its own for the logged-in workloads. Each load runs S seconds (--seconds). --raw keeps
# the figures of every load, one line each. Exits 1 when a request failed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/system.sh"
source "$here/measure.sh"
trap mv_system_exit EXIT
trap 'exit 130' INT TERM

usage() {
  echo "usage: $0 --before TREE_OR_BUILD --after TREE_OR_BUILD [--sessions 1,10,50,200] [--rounds N]" \
    "[--seconds S] [--workloads template,media,public-1,public-8,media-10m] [--raw FILE]" >&2
  exit 2
}
before='' after='' sessions_list=1,10,50,200 rounds=3 seconds=5 workloads=template,media,public-1,public-8 raw=
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case "$1" in
    --before) before=$2 ;;
    --after) after=$2 ;;
    --sessions) sessions_list=$2 ;;
    --rounds) rounds=$2 ;;
    --seconds) seconds=$2 ;;
    --workloads) workloads=$2 ;;
    --raw) raw=$2 ;;
    *) usage ;;
  esac
  shift 2
done
[ -n "$before" ] && [ -n "$after" ] || usage
IFS=, read -r -a session_counts <<< "$sessions_list"
IFS=, read -r -a workload_names <<< "$workloads"
for n in "${session_counts[@]}"; do [[ "$n" =~ ^[1-9][0-9]*$ ]] || usage; done
for w in "${workload_names[@]}"; do [[ "$w" =~ ^(template|media|public-1|public-8|media-10m)$ ]] || usage; done
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || usage
most_sessions=$(printf '%s\n' "${session_counts[@]}" | sort -n | tail -n 1)

# Sets build and source to the build folder that a tree or a build names and the tree it was made from.
resolve() {
  local given=$1
  build=$given
  [ -f "$build/CMakeCache.txt" ] || build=$given/build
  [ -f "$build/CMakeCache.txt" ] || mv_fail "$given is neither a build folder nor a tree with its build in build/"
  build="$(cd "$build" && pwd)"
  source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
  [ -f "$source/demo/setup-demo.sh" ] || mv_fail "the tree of $build ($source) has no demo/setup-demo.sh"
}
declare -A build_of=() source_of=()
resolve "$before"
build_of[before]=$build source_of[before]=$source
resolve "$after"
build_of[after]=$build source_of[after]=$source
# The floor runs on the after build's system; only lighttpd and the baseline program take part.
build_of[cgi]=$build source_of[cgi]=$source
driver=${build_of[after]}

# Written as the run goes, so that an interrupted run keeps what it measured.
results=${raw:-$MV_WORK/results}
: > "$results"

template_path="/cgi-bin/zdb-get.exe?WIT_template=tm/menu"
template_text="<b id=\"username\">$MV_DEMO_USER</b>"
media_path="/cgi-bin/zdb-get.exe?WIT_oid=Gallery::Picture::dunes&WIT_ctype=image/svg%2Bxml"
public_path="/cgi-bin/zdb-get.exe?WIT_template=tm/visit"
big_path="/cgi-bin/zdb-get.exe?WIT_oid=Gallery::Picture::bench10m&WIT_ctype=application/octet-stream"
big_text="Morvane media bench"
big_file=$MV_WORK/big.bin
# 10 MB that do not compress, behind a line the load client looks for.
if [[ ",$workloads," == *,media-10m,* ]]; then
  { echo "$big_text"; head -c 7500000 /dev/urandom | base64 -w 76; } > "$big_file"
  truncate -s 10000000 "$big_file"
fi

# start VARIANT POOL: a fresh system of that variant's build with a pool of POOL public sessions and room
# for every logged-in session.
start() {
  local variant=$1 pool=$2
  printf 'maxconnection = %d\nnumberpublicsessions = %d\nserverloglevel = 0\n' $((most_sessions + pool + 10)) \
    "$pool" > "$MV_WORK/server.env"
  MV_SYSTEM_OPTIONS=(--build "${build_of[$variant]}" --source "${source_of[$variant]}")
  mv_system_start "$driver" "$MV_WORK/server.env"
  accounting=$(mv_cpu_accounting)
  mv_wait_for_connection_servers "$pool"
}

# run VARIANT ROUND WORKLOAD SESSIONS PATH EXPECT [COOKIES]: one load, its figures into the results.
run() {
  local variant=$1 round=$2 workload=$3 n=$4 path=$5 expect=$6 cookies=${7:-}
  printf 'round %d, %-6s %-9s %3d sessions: ' "$round" "$variant" "$workload" "$n"
  mv_measure "$path" "$expect" "$n" 1000000000 "$seconds" "$cookies"
  echo "  processor time a request, ms (lighttpd CGI morvaned mvconnd): $MV_CPU_MS"
  echo "$variant $workload $n $round $MV_RPS $MV_P50 $MV_P99 $MV_FAILED $MV_REQUESTS $MV_CPU_MS" >> "$results"
}

# The logged-in workloads and the pool of 8, in one system; the pool of 1 in another.
measure_variant() {
  local variant=$1 round=$2 n pss
  if [[ ",$workloads," =~ ,(template|media|public-8|media-10m), ]]; then
    start "$variant" 8
    local pool_servers
    pool_servers=$(mv_connection_servers | sort)
    if [[ ",$workloads," == *,media-10m,* ]]; then
      "${MV_P}sbin/mvdb" --db "${MV_P}db/gallery.dbenv" media add Gallery::Picture bench10m "$big_file" \
        --type application/octet-stream > /dev/null
    fi
    if [[ ",$workloads," =~ ,(template|media|media-10m), ]]; then
      mv_login_sessions "$most_sessions" "$MV_WORK/cookies"
      # Let the sessions settle after their logins before their memory is read.
      sleep 1
      # shellcheck disable=SC2046  # one process id a word
      pss=$(mv_pss_summary $(comm -13 <(echo "$pool_servers") <(mv_connection_servers | sort)) | cut -d' ' -f1)
      echo "$variant pss-idle 0 $round $pss" >> "$results"
    fi
    for n in "${session_counts[@]}"; do
      head -n "$n" "$MV_WORK/cookies" > "$MV_WORK/cookies.$n" 2> /dev/null || true
      [[ ",$workloads," != *,template,* ]] || run "$variant" "$round" template "$n" "$template_path" \
        "$template_text" "$MV_WORK/cookies.$n"
      [[ ",$workloads," != *,media,* ]] || run "$variant" "$round" media "$n" "$media_path" "<svg" \
        "$MV_WORK/cookies.$n"
      [[ ",$workloads," != *,public-8,* ]] || run "$variant" "$round" public-8 "$n" "$public_path" \
        "Visit the gallery"
      [[ ",$workloads," != *,media-10m,* ]] || run "$variant" "$round" media-10m "$n" "$big_path" "$big_text" \
        "$MV_WORK/cookies.$n"
    done
    mv_system_stop
  fi
  if [[ ",$workloads," == *,public-1,* ]]; then
    start "$variant" 1
    for n in "${session_counts[@]}"; do
      run "$variant" "$round" public-1 "$n" "$public_path" "Visit the gallery"
    done
    mv_system_stop
  fi
}

measure_floor() {
  local round=$1 n
  start cgi 0
  [[ ",$workloads," != *,media-10m,* ]] || cp "$big_file" "$MV_WORK/web/static/big.bin"
  for n in "${session_counts[@]}"; do
    run cgi "$round" trivial "$n" /bench/baseline.cgi "Baseline page."
    [[ ",$workloads," != *,media-10m,* ]] || run cgi "$round" static-10m "$n" /bench/static/big.bin "$big_text"
  done
  mv_system_stop
}

echo "before: ${build_of[before]} (tree ${source_of[before]})"
echo "after:  ${build_of[after]} (tree ${source_of[after]})"
variants=(before after cgi)
for ((round = 1; round <= rounds; round++)); do
  for ((i = 0; i < 3; i++)); do
    variant=${variants[$(((i + round - 1) % 3))]}
    if [ "$variant" = cgi ]; then measure_floor "$round"; else measure_variant "$variant" "$round"; fi
  done
done

echo
echo "Figures: $rounds rounds of $seconds s a load on $(nproc) cores; each cell median (min..max) over the rounds"
echo "Processor time counted through $accounting"
awk -f "$here/compare-table.awk" -v workloads="$workloads" -v sessions="$sessions_list" "$results"
