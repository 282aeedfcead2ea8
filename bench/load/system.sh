# shellcheck shell=bash
# Starts and stops a whole Morvane system for a load run, with the same program the browser test uses
# (tests/browser/mv-test-system): a build installed into a short folder of its own under /tmp with its own
# registry, event log and ports (ports.sh), the demo gallery laid out in it, the dispatcher morvaned, and
# lighttpd serving the front end and, beside it, the baseline CGI program at /bench/baseline.cgi. Meant to be
# sourced:
#
#   source bench/load/system.sh
#   MV_SYSTEM_OPTIONS=(--build DIR --source TREE)  # optional: install another build than BUILD_DIR's own
#   mv_system_start BUILD_DIR [SERVER_ENV_FILE [--apache]]
#                                                # sets MV_URL, MV_WEB_PORT, MV_P, MV_DISPATCHER_PID and
#                                                # MV_WEB_PID, and with --apache MV_APACHE_URL and MV_APACHE_PORT
#   mv_cpu_sample                                # processor time so far of each process kind
#   ...
#   mv_system_stop                               # ends every process it started; another system may follow
#   trap mv_system_exit EXIT                     # the same, and the work folder MV_WORK goes too
#
# BUILD_DIR is the build whose launcher, load client and baseline program run; it is also the one installed
# unless MV_SYSTEM_OPTIONS names another. SERVER_ENV_FILE replaces the demo's server environment
# (P/lib/server.env); MV_LIGHTTPD_EXTRA holds further lines of lighttpd's configuration. Nothing is built
# here. The system runs as a coprocess of the sourcing shell: a bare "wait" would wait for it too, so wait for
# the process ids of your own background jobs.
#
# Processor time by process kind: each system runs in a cgroup (v2) of its own, with lighttpd and what it
# starts (the CGI programs) in its "web" group and the dispatcher with its connection servers in "servers",
# so that the time of processes that have ended, the short-lived CGI programs above all, is counted too. The
# web server's and the dispatcher's own times come from /proc and are taken off their group's. Where no
# cgroup can be made (not root, no cgroup2 mount), the ended processes count through their parents, which
# collect them: lighttpd's and morvaned's children's times in /proc.

# shellcheck source=bench/load/ports.sh
source "$(dirname "${BASH_SOURCE[0]}")/ports.sh"

MV_SYSTEM_PROCESS=
MV_DISPATCHER_PID=
MV_WEB_PID=
MV_CGROUP=
MV_SYSTEM_OPTIONS=()
MV_WORK="$(mktemp -d /tmp/mvlXXXXXX)"
MV_CLOCK_TICK_US=$((1000000 / $(getconf CLK_TCK)))

mv_fail() {
  echo "$(basename "$0"): $*" >&2
  exit 1
}

# The folder of a new cgroup for this system, or nothing where none can be made.
mv_cgroup_make() {
  local root
  root=$(awk '$3 == "cgroup2" { print $2; exit }' /proc/mounts)
  [ -n "$root" ] && [ -w "$root" ] || return 0
  local folder="$root/morvane-bench-$$-${MV_WORK##*/}"
  mkdir "$folder" "$folder/web" "$folder/servers" 2> /dev/null || return 0
  echo "$folder"
}

# Moves a process and the children it has now into a cgroup; those it starts later go there by themselves.
mv_cgroup_move() {
  local folder=$1 pid=$2 child
  echo "$pid" > "$folder/cgroup.procs"
  for child in $(cat /proc/"$pid"/task/*/children 2> /dev/null); do
    echo "$child" > "$folder/cgroup.procs" 2> /dev/null || true
  done
}

# shellcheck disable=SC2034  # MV_P is for the caller
mv_system_start() {
  MV_BUILD_DIR="$(cd "$1" && pwd)" || mv_fail "no build folder $1"
  local launcher="$MV_BUILD_DIR/tests/browser/mv-test-system"
  local built_baseline="$MV_BUILD_DIR/bench/load/mv-baseline-cgi"
  local program
  for program in "$launcher" "$built_baseline" "$MV_BUILD_DIR/bench/load/mv-load-client"; do
    [ -x "$program" ] || mv_fail "$program is missing: build the tree first"
  done
  # The web server's account may not reach the build tree (a clone in /root, say): it runs a copy in a folder
  # of the run's own, which it may pass through but not list.
  local baseline="$MV_WORK/web/baseline.cgi"
  chmod 0711 "$MV_WORK"
  install -D -m 0755 "$built_baseline" "$baseline"

  # The baseline is served by the same lighttpd as the front end; only that one program, at one address,
  # and the files a run puts into web/static/ (lighttpd's own file serving, the baseline of media).
  mkdir -p "$MV_WORK/web/static"
  chmod 0755 "$MV_WORK/web" "$MV_WORK/web/static"
  cat > "$MV_WORK/baseline.conf" << EOT
alias.url += ( "/bench/baseline.cgi" => "$baseline", "/bench/static/" => "$MV_WORK/web/static/" )
\$HTTP["url"] == "/bench/baseline.cgi" {
  cgi.assign = ( "" => "" )
}
${MV_LIGHTTPD_EXTRA:-}
EOT
  local arguments=(--lighttpd-conf "$MV_WORK/baseline.conf" "${MV_SYSTEM_OPTIONS[@]}")
  mv_system_ports arguments
  [ -n "${2:-}" ] && arguments+=(--server-env "$2")
  [ "${3:-}" = --apache ] && arguments+=(--apache)

  MV_CGROUP=$(mv_cgroup_make)
  # The system runs until its standard input ends or it is told to stop; either way it cleans up after itself.
  coproc MV_SYSTEM {
    [ -z "$MV_CGROUP" ] || echo "$BASHPID" > "$MV_CGROUP/cgroup.procs"
    exec "$launcher" "${arguments[@]}" 2> "$MV_WORK/system.err"
  }
  # Kept under a name of its own: bash clears MV_SYSTEM_PID once the coprocess has ended.
  MV_SYSTEM_PROCESS=$MV_SYSTEM_PID
  local name value
  while read -r -t 300 -u "${MV_SYSTEM[0]}" name value; do
    case "$name" in
      site) MV_URL=$value ;;
      location) MV_P=$value ;;
      dispatcher) MV_DISPATCHER_PID=$value ;;
      webserver) MV_WEB_PID=$value ;;
      apache) MV_APACHE_URL=$value ;;
      ready)
        MV_WEB_PORT=${MV_URL##*:}
        MV_APACHE_PORT=${MV_APACHE_URL:+${MV_APACHE_URL##*:}}
        [ -n "$MV_WEB_PID" ] || mv_fail "the launcher $launcher does not name its web server: rebuild it"
        if [ -n "$MV_CGROUP" ]; then
          mv_cgroup_move "$MV_CGROUP/web" "$MV_WEB_PID"
          mv_cgroup_move "$MV_CGROUP/servers" "$MV_DISPATCHER_PID"
        fi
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
  # A thread may end between the listing and the read: its children are then nobody's to count.
  for task in /proc/"$MV_DISPATCHER_PID"/task/*; do
    cat "$task/children" 2> /dev/null || true
  done | tr ' ' '\n' | sed '/^$/d'
}

# Waits until the dispatcher runs at least count connection servers (its pool of public sessions is up).
mv_wait_for_connection_servers() {
  local count=$1 tries=0
  while [ "$(mv_connection_servers | wc -l)" -lt "$count" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 300 ] || mv_fail "the dispatcher did not come up with $count connection servers"
    sleep 0.1
  done
}

# The processor time of a process in microseconds: its own (own) or with that of its ended children (all).
mv_process_us() {
  awk -v tick="$MV_CLOCK_TICK_US" -v what="$2" \
    '{ sub(/^.*\) /, ""); t = $12 + $13; if (what == "all") t += $14 + $15; print t * tick }' "/proc/$1/stat" \
    2> /dev/null || echo 0
}

mv_cgroup_us() {
  awk '$1 == "usage_usec" { print $2 }' "$1/cpu.stat"
}

# Prints the processor time in microseconds that each process kind of the system has used so far:
# "LIGHTTPD CGI MORVANED MVCONND", the CGI programs being everything lighttpd started.
mv_cpu_sample() {
  local web_own dispatcher_own web_all servers_all pid
  web_own=$(mv_process_us "$MV_WEB_PID" own)
  dispatcher_own=$(mv_process_us "$MV_DISPATCHER_PID" own)
  if [ -n "$MV_CGROUP" ]; then
    web_all=$(mv_cgroup_us "$MV_CGROUP/web")
    servers_all=$(mv_cgroup_us "$MV_CGROUP/servers")
  else
    web_all=$(mv_process_us "$MV_WEB_PID" all)
    servers_all=$(mv_process_us "$MV_DISPATCHER_PID" all)
    for pid in $(mv_connection_servers); do
      servers_all=$((servers_all + $(mv_process_us "$pid" all)))
    done
  fi
  echo "$web_own $((web_all - web_own)) $dispatcher_own $((servers_all - dispatcher_own))"
}

# How processor time is counted, for the figures' heading.
mv_cpu_accounting() {
  if [ -n "$MV_CGROUP" ]; then
    echo "a cgroup v2 for each system, its web server and its dispatcher in groups of their own"
  else
    echo "/proc: the web server's and the dispatcher's ended children through their parents"
  fi
}

# Ends the system and waits until it has stopped every server. Safe to call more than once.
mv_system_stop() {
  if [ -n "$MV_SYSTEM_PROCESS" ]; then
    kill -TERM "$MV_SYSTEM_PROCESS" 2> /dev/null || true
    wait "$MV_SYSTEM_PROCESS" 2> /dev/null || true
    MV_SYSTEM_PROCESS=
    MV_DISPATCHER_PID=
    MV_WEB_PID=
  fi
  if [ -n "$MV_CGROUP" ]; then
    # The launcher has ended every process of the installation; whatever still lingers goes with the group.
    local group
    for group in "$MV_CGROUP/web" "$MV_CGROUP/servers" "$MV_CGROUP"; do
      [ -s "$group/cgroup.procs" ] && echo 1 > "$group/cgroup.kill" 2> /dev/null
      for _ in $(seq 50); do rmdir "$group" 2> /dev/null && break; sleep 0.1; done
    done
    MV_CGROUP=
  fi
}

mv_system_exit() {
  mv_system_stop
  rm -rf "$MV_WORK"
}
