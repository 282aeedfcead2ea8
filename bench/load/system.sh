# Starts and stops a whole Morvane system for a load run: an installation of the build tree in a short folder
# of its own under /tmp with its own registry, event log and free ports, the demo gallery laid out in it by
# demo/setup-demo.sh, the dispatcher morvaned, and lighttpd serving the front end and, beside it, the
# baseline CGI program at /bench/baseline.cgi. Meant to be sourced:
#
#   source bench/load/system.sh
#   mv_system_install BUILD_DIR     # sets MV_ROOT, MV_P, MV_WEB_PORT, MV_URL and the two registry variables
#   ... change "$MV_P/lib/server.env" or "$MV_P/lighttpd.conf" here when the run needs it ...
#   mv_system_start                 # sets MV_DISPATCHER_PID and MV_WEB_PID
#   ...
#   mv_system_stop                  # ends every process it started and removes MV_ROOT
#
# Nothing is built here: BUILD_DIR must hold a build of the whole tree, the load programs included.

MV_SOURCE_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
MV_DISPATCHER_PID=
MV_WEB_PID=

mv_fail() {
  echo "$(basename "$0"): $*" >&2
  exit 1
}

mv_system_install() {
  MV_BUILD_DIR="$(cd "$1" && pwd)" || mv_fail "no build folder $1"
  local program
  for program in dispatcher/morvaned connd/mvconnd frontend/zdb-login.exe bench/load/mv-baseline-cgi \
    bench/load/mv-free-port; do
    [ -x "$MV_BUILD_DIR/$program" ] || mv_fail "$MV_BUILD_DIR/$program is missing: build the tree first"
  done
  command -v lighttpd > /dev/null || mv_fail "lighttpd is not installed (bash scripts/install-deps.sh)"

  MV_ROOT="$(mktemp -d /tmp/mvlXXXXXX)"
  MV_P="$MV_ROOT/P/"
  export MORVANE_REGISTRY="$MV_ROOT/reg"
  export MORVANE_EVENTLOG="$MV_ROOT/events.log"
  cmake --install "$MV_BUILD_DIR" --prefix "${MV_P%/}" > "$MV_ROOT/install.log" ||
    mv_fail "the installation into $MV_P failed; see $MV_ROOT/install.log"

  local free_port="$MV_BUILD_DIR/bench/load/mv-free-port"
  MV_WEB_PORT="$("$free_port")"
  MV_DISPATCHER_PORT="$("$free_port")"
  MV_PUBLIC_PORT="$("$free_port")"
  bash "$MV_SOURCE_DIR/demo/setup-demo.sh" "$MV_P" "$MV_WEB_PORT" "$MV_DISPATCHER_PORT" "$MV_PUBLIC_PORT" \
    > "$MV_ROOT/setup.log" 2>&1 || mv_fail "the demo setup failed; see $MV_ROOT/setup.log"
  MV_URL="http://127.0.0.1:$MV_WEB_PORT"

  # The baseline is served by the same lighttpd as the front end, from a folder that holds only it.
  mkdir -p "${MV_P}bench"
  cp "$MV_BUILD_DIR/bench/load/mv-baseline-cgi" "${MV_P}bench/baseline.cgi"
  cat >> "${MV_P}lighttpd.conf" << EOT
alias.url += ( "/bench/" => "${MV_P}bench/" )
\$HTTP["url"] =~ "^/bench/baseline\\.cgi\$" {
  cgi.assign = ( ".cgi" => "" )
}
EOT
}

# Sets a key of the server environment (P/lib/server.env), replacing an earlier line of that key.
mv_server_setting() {
  local file="${MV_P}lib/server.env"
  touch "$file"
  sed -i "/^[[:space:]]*$1[[:space:]]*=/Id" "$file"
  echo "$1 = $2" >> "$file"
}

mv_system_start() {
  "${MV_P}sbin/morvaned" >> "${MV_P}log/morvaned.out" 2>&1 < /dev/null &
  MV_DISPATCHER_PID=$!
  lighttpd -D -f "${MV_P}lighttpd.conf" >> "${MV_P}log/lighttpd.out" 2>&1 < /dev/null &
  MV_WEB_PID=$!

  # The dispatcher is ready once it has made its termination event; the web server once it answers.
  local _
  for _ in $(seq 200); do
    kill -0 "$MV_DISPATCHER_PID" 2> /dev/null ||
      mv_fail "morvaned did not start: $(tail -n 1 "${MV_P}log/morvaned.out")"
    kill -0 "$MV_WEB_PID" 2> /dev/null || mv_fail "lighttpd did not start: see ${MV_P}log/lighttpd-error.log"
    if [ -e "/dev/shm/sem.Morvane_$MV_DISPATCHER_PID" ] && curl -fs -o /dev/null "$MV_URL/"; then
      return 0
    fi
    sleep 0.05
  done
  mv_fail "the system did not come up; see the logs in ${MV_P}log"
}

# The process ids of the connection servers that the dispatcher runs now.
mv_connection_servers() {
  local task
  [ -n "$MV_DISPATCHER_PID" ] || return 0
  for task in /proc/"$MV_DISPATCHER_PID"/task/*; do
    cat "$task/children" 2> /dev/null
  done | tr ' ' '\n' | sed '/^$/d'
}

# Whether a process is gone (or ended and waiting to be collected).
mv_gone() {
  local stat
  stat="$(cat "/proc/$1/stat" 2> /dev/null)" || return 0
  [ "$(echo "${stat##*)}" | cut -d' ' -f2)" = Z ]
}

# Waits up to ten seconds for every process id given to end; kills what is left and says so.
mv_wait_gone() {
  local pid _
  for _ in $(seq 200); do
    local running=0
    for pid in "$@"; do mv_gone "$pid" || running=1; done
    [ "$running" = 0 ] && return 0
    sleep 0.05
  done
  for pid in "$@"; do
    if ! mv_gone "$pid"; then
      echo "$(basename "$0"): process $pid did not end when told; killing it" >&2
      kill -KILL "$pid" 2> /dev/null || true
    fi
  done
}

# Ends lighttpd and the dispatcher (which ends its connection servers) and checks that all of them are gone.
# Safe to call more than once, and from an exit trap.
mv_system_stop() {
  local servers
  servers="$(mv_connection_servers)"
  if [ -n "$MV_WEB_PID" ]; then
    kill -TERM "$MV_WEB_PID" 2> /dev/null || true
    mv_wait_gone "$MV_WEB_PID"
    wait "$MV_WEB_PID" 2> /dev/null || true
  fi
  if [ -n "$MV_DISPATCHER_PID" ]; then
    kill -TERM "$MV_DISPATCHER_PID" 2> /dev/null || true
    # shellcheck disable=SC2086  # one process id a word
    mv_wait_gone "$MV_DISPATCHER_PID" $servers
    wait "$MV_DISPATCHER_PID" 2> /dev/null || true
  fi
  MV_WEB_PID=
  MV_DISPATCHER_PID=
  if [ -n "${MV_ROOT:-}" ] && [ "${MV_KEEP:-0}" != 1 ]; then
    rm -rf "$MV_ROOT"
  fi
}
