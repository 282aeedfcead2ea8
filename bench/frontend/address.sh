#!/usr/bin/env bash
# What the published listeners file saves a front end: the program of a build answers a public get whose
# pool has no session for it ("CANCEL"), once where the dispatcher's file says where the pool listens and
# once without the file (the computer name resolved, the port looked up in the services file: the front end
# before the file). The two take turns in rounds against the same listener; per way the smallest wall and
# CPU time of a round, and with --callgrind the instructions of one run, are printed with the ratio of the
# lookup to the file (above 1.0: the file is cheaper).
#
#   address.sh BUILD [--rounds N] [--runs N] [--callgrind]
set -euo pipefail

build=
rounds=8
runs=40
callgrind=false
while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --callgrind) callgrind=true; shift ;;
    *) build=$(cd "$1" && pwd); shift ;;
  esac
done
[ -n "$build" ] || { echo "Usage: $0 BUILD [--rounds N] [--runs N] [--callgrind]" >&2; exit 2; }
loop="$build/bench/frontend/mv-start-loop"
for program in "$loop" "$build/frontend/zdb-login.exe" "$build/tools/mvreg/mvreg"; do
  [ -x "$program" ] || { echo "$program is missing: build the tree first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/mvaddressXXXXXX)
listener=
trap '[ -n "$listener" ] && kill "$listener"; rm -rf "$work"' EXIT
P="$work/P"
mkdir -p "$P/cgi-bin" "$P/lib" "$P/run"
cp "$build/frontend/zdb-login.exe" "$P/cgi-bin/"
ln -s zdb-login.exe "$P/cgi-bin/zdb-get.exe"
export MORVANE_REGISTRY="$work/registry"
"$build/tools/mvreg/mvreg" set 'Software\Halvard Systems International, Inc. & TESSARO LIMITED\Morvane\1.1' \
  LOCATION "$P/" >/dev/null

# The pool's stand-in: it listens where the dispatcher would (the computer name's address) and answers
# every request with "CANCEL".
address=$(getent ahostsv4 "$(hostname)" | awk '{ print $1; exit }')
python3 - "$address" "$work/port" <<'PY' &
import socket, sys
server = socket.socket()
server.bind((sys.argv[1], 0))
server.listen(128)
open(sys.argv[2] + ".new", "w").write(str(server.getsockname()[1]))
import os; os.rename(sys.argv[2] + ".new", sys.argv[2])
while True:
    client, _ = server.accept()
    client.recv(100)
    client.sendall(b"CANCEL\n")
    client.close()
PY
listener=$!
for _ in $(seq 100); do [ -f "$work/port" ] && break; sleep 0.05; done
port=$(cat "$work/port")
printf 'morvanep %s/tcp\n' "$port" >"$P/lib/services"

export GATEWAY_INTERFACE=CGI/1.1 REQUEST_METHOD=GET QUERY_STRING=WIT_template=t
published() { printf 'morvanep %s %s\n' "$address" "$port" >"$P/run/morvaned.listeners"; }
looked_up() { rm -f "$P/run/morvaned.listeners"; }

for ((round = 1; round <= rounds; round++)); do
  for way in published looked_up; do
    "$way"
    "$loop" "$runs" "$P/cgi-bin/zdb-get.exe" | sed "s|^[^ ]*|$way|"
  done
done | awk '
  { if (!($1 in wall) || $2 < wall[$1]) wall[$1] = $2; if (!($1 in cpu) || $3 < cpu[$1]) cpu[$1] = $3 }
  END {
    for (w in wall) printf "%-10s wall %.3f ms  cpu %.3f ms\n", w, wall[w], cpu[w]
    printf "looked_up/published: wall %.2f  cpu %.2f\n", wall["looked_up"] / wall["published"], cpu["looked_up"] / cpu["published"]
  }'

if $callgrind; then
  for way in published looked_up; do
    "$way"
    valgrind --tool=callgrind --callgrind-out-file="$work/$way.out" "$P/cgi-bin/zdb-get.exe" >/dev/null 2>"$work/$way.err" || true
    count=$(awk '/^summary:/ { print $2 }' "$work/$way.out")
    printf '%-10s instructions %s\n' "$way" "$count"
    echo "$count" >"$work/$way.count"
  done
  awk -v a="$(cat "$work/looked_up.count")" -v b="$(cat "$work/published.count")" \
    'BEGIN { printf "looked_up/published: instructions %.2f\n", a / b }'
fi
