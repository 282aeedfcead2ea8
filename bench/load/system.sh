# Starts and stops a whole Morvane system for a load run, with the same program the browser test uses
# (tests/browser/mv-test-system): the build installed into a short folder of its own under /tmp with its own
# registry, event log and free ports, the demo gallery laid out in it, the dispatcher morvaned, and lighttpd
# serving the front end and, beside it, the baseline CGI program at /bench/baseline.cgi. Meant to be
# sourced:
#
#   source bench/load/system.sh
#   mv_system_start BUILD_DIR [SERVER_ENV_FILE [--apache]]
#                                                # sets MV_URL, MV_WEB_PORT, MV_P and MV_DISPATCHER_PID, and
#                                                # with --apache MV_APACHE_URL and MV_APACHE_PORT
#   ...
#   mv_system_stop                               # ends every process it started; the folder goes with them
#
# SERVER_ENV_FILE replaces the demo's server environment (P/lib/server.env). Nothing is built here: BUILD_DIR
# must hold a build of the whole tree. The system runs as a coprocess of the sourcing shell: a bare "wait"
# would wait for it too, so wait for the process ids of your own background jobs.

MV_SYSTEM_PROCESS=
MV_DISPATCHER_PID=
MV_WORK="$(mktemp -d /tmp/mvlXXXXXX)"

mv_fail() {
  echo "$(basename "$0"): $*" >&2
  exit 1
}

# shellcheck disable=SC2034  # MV_P is for the caller
mv_system_start() {
  MV_BUILD_DIR="$(cd "$1" && pwd)" || mv_fail "no build folder $1"
  local launcher="$MV_BUILD_DIR/tests/browser/mv-test-system"
  local baseline="$MV_BUILD_DIR/bench/load/mv-baseline-cgi"
  local program
  for program in "$launcher" "$baseline" "$MV_BUILD_DIR/bench/load/mv-load-client"; do
    [ -x "$program" ] || mv_fail "$program is missing: build the tree first"
  done

  # The baseline is served by the same lighttpd as the front end; only that one program, at one address.
  cat > "$MV_WORK/baseline.conf" << EOT
alias.url += ( "/bench/baseline.cgi" => "$baseline" )
\$HTTP["url"] == "/bench/baseline.cgi" {
  cgi.assign = ( "" => "" )
}
EOT
  local arguments=(--lighttpd-conf "$MV_WORK/baseline.conf")
  [ -n "${2:-}" ] && arguments+=(--server-env "$2")
  [ "${3:-}" = --apache ] && arguments+=(--apache)

  # The system runs until its standard input ends or it is told to stop; either way it cleans up after itself.
  coproc MV_SYSTEM { exec "$launcher" "${arguments[@]}" 2> "$MV_WORK/system.err"; }
  # Kept under a name of its own: bash clears MV_SYSTEM_PID once the coprocess has ended.
  MV_SYSTEM_PROCESS=$MV_SYSTEM_PID
  local name value
  while read -r -t 300 -u "${MV_SYSTEM[0]}" name value; do
    case "$name" in
      site) MV_URL=$value ;;
      location) MV_P=$value ;;
      dispatcher) MV_DISPATCHER_PID=$value ;;
      apache) MV_APACHE_URL=$value ;;
      ready)
        MV_WEB_PORT=${MV_URL##*:}
        MV_APACHE_PORT=${MV_APACHE_URL:+${MV_APACHE_URL##*:}}
        return 0
        ;;
    esac
  done
  mv_fail "the system did not start: $(cat "$MV_WORK/system.err")"
}

# The process ids of the connection servers that the dispatcher runs now.
mv_connection_servers() {
  local task
  [ -n "$MV_DISPATCHER_PID" ] || return 0
  for task in /proc/"$MV_DISPATCHER_PID"/task/*; do
    cat "$task/children" 2> /dev/null
  done | tr ' ' '\n' | sed '/^$/d'
}

# Ends the system and waits until it has stopped every server. Safe to call more than once, and from an
# exit trap.
mv_system_stop() {
  if [ -n "$MV_SYSTEM_PROCESS" ]; then
    kill -TERM "$MV_SYSTEM_PROCESS" 2> /dev/null || true
    wait "$MV_SYSTEM_PROCESS" 2> /dev/null || true
    MV_SYSTEM_PROCESS=
    MV_DISPATCHER_PID=
  fi
  rm -rf "$MV_WORK"
}
