#!/usr/bin/env bash
# The idle-sessions run: N logged-in private sessions that do nothing, and what they cost the machine and the
# dispatcher. Prints the sequential login rate (logins one after another), the time to reach N, the
# dispatcher's threads, memory and descriptors with N sessions, the proportional set size (PSS) of an idle
# session, and how long the dispatcher's stop takes to end them all.
#
#   bench/idle-sessions/run.sh [--build DIR] [--sessions N] [--sequential N] [--parallel N]
#
# DIR is a build of the whole tree (default: build/ at the top). N sessions (default 10000), of which the
# first --sequential (default 200) are logged in one after another for the rate; the rest come --parallel at
# a time (default 8). Each run installs the build into a fresh folder under /tmp with its own registry, event
# log and demo gallery, logs in through the CGI front end zdb-login.exe (run as a web server would, without
# one), and stops and removes everything it started when it ends. The dispatcher's ports are
# MV_IDLE_DISPATCHER_PORT and MV_IDLE_PUBLIC_PORT, free ones when those are not set.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source_tree="$(cd "$here/../.." && pwd)"
build="$source_tree/build"
sessions=10000
sequential=200
parallel=8
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2 ;;
    --sessions) sessions=$2 ;;
    --sequential) sequential=$2 ;;
    --parallel) parallel=$2 ;;
    *)
      echo "usage: $0 [--build DIR] [--sessions N] [--sequential N] [--parallel N]" >&2
      exit 2
      ;;
  esac
  shift 2
done
[ "$sequential" -le "$sessions" ] || sequential=$sessions

fail() {
  echo "$(basename "$0"): $*" >&2
  exit 1
}

work="$(mktemp -d /tmp/mviXXXXXX)"
# The web server's account must pass through to the front end, as it would in a real installation.
chmod 0755 "$work"
dispatcher=
stop_all() {
  if [ -n "$dispatcher" ]; then
    kill -TERM "$dispatcher" 2> /dev/null || true
    wait "$dispatcher" 2> /dev/null || true
  fi
  rm -rf "$work"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

# A port below the ephemeral range that nothing listens on now.
free_port() {
  python3 - << 'PY'
import random, socket
low, high = map(int, open("/proc/sys/net/ipv4/ip_local_port_range").read().split())
top = low - 1 if low > 2048 else 65535
while True:
    port = random.randint(max(1025, top - 12000), top)
    with socket.socket() as s:
        try:
            s.bind(("", port))
        except OSError:
            continue
    print(port)
    break
PY
}

P="$work/p/"
cmake --install "$build" --prefix "$P" > "$work/install.log" || fail "cannot install $build (see above)"
export MORVANE_REGISTRY="$work/registry" MORVANE_EVENTLOG="$work/events"
dispatcher_port=${MV_IDLE_DISPATCHER_PORT:-$(free_port)}
public_port=${MV_IDLE_PUBLIC_PORT:-$(free_port)}
bash "$source_tree/demo/setup-demo.sh" "$P" 0 "$dispatcher_port" "$public_port" > "$work/setup.log"
# Room for every session and no pool, so that every connection server is one of the run's sessions; and no
# session may idle out while the run counts them.
printf "maxconnection = %d\nnumberpublicsessions = 0\n" $((sessions + 10)) > "${P}lib/server.env"
sed 's/^idletimeout.*/idletimeout = 600/' "${P}demo/demo.env" > "$work/idle.env"
"${P}sbin/mvimpenv" -f "$work/idle.env" -r demo -y > /dev/null

"${P}sbin/morvaned" > "$work/dispatcher.out" 2>&1 &
dispatcher=$!
for _ in $(seq 100); do
  grep -q "Start Morvane server" "$work/dispatcher.out" 2> /dev/null &&
    ss -Hltn "sport = :$dispatcher_port" | grep -q . && break
  sleep 0.1
done
kill -0 "$dispatcher" 2> /dev/null || fail "the dispatcher did not start: $(cat "$work/dispatcher.out")"

body="WIT_env=demo&WIT_userid=demo&WIT_passwd=demo"
login() {
  REQUEST_METHOD=POST CONTENT_TYPE=application/x-www-form-urlencoded CONTENT_LENGTH=${#body} \
    REMOTE_ADDR=127.0.0.1 "${P}cgi-bin/zdb-login.exe" <<< "$body" | grep -q "^Set-Cookie: MV_SES_ID_"
}
export -f login
export body P

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

started=$(now)
for ((i = 1; i <= sequential; i++)); do
  login || fail "login $i failed; see the logs in ${P}log"
done
sequential_done=$(now)
rest=$((sessions - sequential))
if [ "$rest" -gt 0 ]; then
  seq "$rest" | xargs -P "$parallel" -I{} bash -c 'login || { echo "a login failed" >&2; exit 255; }' ||
    fail "a login failed after $(($(cat /proc/"$dispatcher"/task/*/children | wc -w))) sessions; see ${P}log"
fi
all_done=$(now)

children() { cat /proc/"$dispatcher"/task/*/children | tr ' ' '\n' | sed '/^$/d'; }
mapfile -t servers < <(children)
[ "${#servers[@]}" -eq "$sessions" ] || fail "$sessions logins, but the dispatcher runs ${#servers[@]} servers"
sleep 2
status() { awk -v k="$1:" '$1 == k { print $2 }' "/proc/$dispatcher/status"; }
threads=$(status Threads)
rss=$(status VmRSS)
vsz=$(status VmSize)
descriptors=$(find "/proc/$dispatcher/fd" -mindepth 1 | wc -l)
dispatcher_pss=$(awk '$1 == "Pss:" { print $2 }' "/proc/$dispatcher/smaps_rollup")
read -r pss_median pss_min pss_max < <(
  for pid in "${servers[@]}"; do awk '$1 == "Pss:" { print $2 }' "/proc/$pid/smaps_rollup"; done | sort -n |
    awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)], v[1], v[NR] }')

stop_started=$(now)
kill -TERM "$dispatcher"
wait "$dispatcher" || true
dispatcher=
for pid in "${servers[@]}"; do
  while [ -e "/proc/$pid" ] && ! grep -q '^State:.*Z' "/proc/$pid/status" 2> /dev/null; do sleep 0.05; done
done
stop_done=$(now)

rate=$(awk -v n="$sequential" -v s="$(elapsed "$started" "$sequential_done")" 'BEGIN { printf "%.1f", n / s }')
cat << EOT
Figures: $sessions idle sessions on $(nproc) cores ($sequential logins one after another, then $parallel at a time)
  sequential logins:            $rate logins/s ($sequential in $(elapsed "$started" "$sequential_done") s)
  time to reach $sessions sessions: $(elapsed "$started" "$all_done") s
  dispatcher threads:           $threads
  dispatcher RSS / VSZ:         $rss kB / $vsz kB (PSS $dispatcher_pss kB)
  dispatcher descriptors:       $descriptors
  PSS of an idle session:       $pss_median kB median ($pss_min to $pss_max)
  stop with every session:      $(elapsed "$stop_started" "$stop_done") s
EOT
