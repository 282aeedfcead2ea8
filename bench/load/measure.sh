# The measuring parts of a load run, for a system started with system.sh: logging sessions in, running the
# load client against a path of the web server, and the proportional set size of processes. Meant to be
# sourced after system.sh.

# Reads the options of a load run in rounds, mv_round_options "$@", into build, sessions, requests, seconds
# and rounds, whose defaults the caller has set; an unknown option ends the run with the usage.
mv_round_options() {
  while [ $# -gt 0 ]; do
    case "$1" in
      --build) build=$2 ;;
      --sessions) sessions=$2 ;;
      --requests) requests=$2 ;;
      --seconds) seconds=$2 ;;
      --rounds) rounds=$2 ;;
      *)
        echo "usage: $0 [--build DIR] [--sessions N] [--requests N] [--seconds S] [--rounds N]" >&2
        exit 2
        ;;
    esac
    shift 2
  done
}

# The demo's account and environment, as demo/setup-demo.sh makes them.
MV_DEMO_ENVIRONMENT=demo
MV_DEMO_USER=demo
MV_DEMO_PASSWORD=demo

# Logs one session in through zdb-login.exe and prints its Cookie header value (session id and key).
mv_login_session() {
  local headers cookies
  headers="$(curl -s -o /dev/null -D - --max-time 30 \
    --data-urlencode "WIT_env=$MV_DEMO_ENVIRONMENT" --data-urlencode "WIT_userid=$MV_DEMO_USER" \
    --data-urlencode "WIT_passwd=$MV_DEMO_PASSWORD" "$MV_URL/cgi-bin/zdb-login.exe")" || return 1
  cookies="$(printf '%s\n' "$headers" | tr -d '\r' | sed -n 's/^Set-Cookie: *\(MV_SES_[^;]*\).*/\1/Ip' |
    paste -sd ';' | sed 's/;/; /g')"
  case "$cookies" in
    *MV_SES_ID_*=[1-9]*) printf '%s\n' "$cookies" ;;
    *) return 1 ;;
  esac
}

# Logs count sessions in, one Cookie header value a line in file; a few at once, as visitors would come.
mv_login_sessions() {
  local count=$1 file=$2 i pid
  local pids=()
  for ((i = 0; i < count; i++)); do
    mv_login_session > "$file.$i" &
    pids+=($!)
    if [ "${#pids[@]}" -ge 8 ] || [ "$i" -eq $((count - 1)) ]; then
      for pid in "${pids[@]}"; do
        wait "$pid" || mv_fail "a login of $count failed; see the logs in ${MV_P}log"
      done
      pids=()
    fi
  done
  for ((i = 0; i < count; i++)); do cat "$file.$i"; done > "$file"
  for ((i = 0; i < count; i++)); do rm -f "$file.$i"; done
}

# Runs the load client: mv_load PATH EXPECTED_TEXT CONNECTIONS REQUESTS SECONDS [COOKIE_FILE [PORT]]. Prints
# the client's line of figures and sets MV_RPS, MV_REQUESTS, MV_SECONDS, MV_FAILED, MV_P50 and MV_P99 (ms)
# from it. PORT is the web server's (default: lighttpd's, MV_WEB_PORT).
# shellcheck disable=SC2034  # the figures are for the caller
mv_load() {
  local path=$1 expect=$2 connections=$3 requests=$4 seconds=$5 cookies=${6:-} port=${7:-$MV_WEB_PORT} line
  local arguments=(--port "$port" --path "$path" --expect "$expect" --connections "$connections"
    --requests "$requests" --seconds "$seconds")
  [ -n "$cookies" ] && arguments+=(--cookies "$cookies")
  line="$("$MV_BUILD_DIR/bench/load/mv-load-client" "${arguments[@]}")" || mv_fail "the load client failed"
  MV_RPS="$(mv_figure rps "$line")"
  MV_REQUESTS="$(mv_figure requests "$line")"
  MV_SECONDS="$(mv_figure seconds "$line")"
  MV_FAILED="$(mv_figure failed "$line")"
  MV_P50="$(mv_figure p50_ms "$line")"
  MV_P99="$(mv_figure p99_ms "$line")"
  printf '%s\n' "$line"
}

# mv_load with the processor time that a request cost each process kind of the system (system.sh's
# mv_cpu_sample), in ms: sets MV_CPU_MS to "LIGHTTPD CGI MORVANED MVCONND". Same arguments as mv_load.
# shellcheck disable=SC2034  # the figures are for the caller
mv_measure() {
  local before after
  before=$(mv_cpu_sample)
  mv_load "$@"
  # The last CGI programs may still be on their way out after their answers.
  sleep 0.2
  after=$(mv_cpu_sample)
  MV_CPU_MS=$(awk -v before="$before" -v after="$after" -v n="$MV_REQUESTS" 'BEGIN {
    split(before, b); split(after, a)
    for (i = 1; i <= 4; i++) printf "%s%.3f", (i > 1 ? " " : ""), (n > 0 ? (a[i] - b[i]) / 1000 / n : 0)
    print ""
  }')
}

# The value of name=value in a line of the load client's figures.
mv_figure() {
  printf '%s\n' "$2" | tr ' ' '\n' | sed -n "s/^$1=//p"
}

# The proportional set size of a process in kB (its share of every page it maps), from smaps_rollup.
mv_pss_kb() {
  awk '$1 == "Pss:" { print $2; found = 1 } END { if (!found) exit 1 }' "/proc/$1/smaps_rollup"
}

# Prints "median min max" of the PSS in kB of the process ids given.
mv_pss_summary() {
  local pid
  for pid in "$@"; do mv_pss_kb "$pid"; done | sort -n |
    awk '{ v[NR] = $1 } END { if (NR == 0) exit 1; print v[int((NR + 1) / 2)], v[1], v[NR] }'
}

# a / b with two decimals.
mv_ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f\n", a / b; else print "n/a" }'
}

# The processor time in clock ticks that the processes of this installation with one of the names given have
# used, with that of their children that have ended (a web server's CGI programs, Apache's or php-fpm's
# children): mv_cpu_ticks NAME... The dispatcher's ended children are the connection servers it started
# (pool sessions replaced after their reloads, ended logins), so they count as mvconnd, not as morvaned.
mv_cpu_ticks() {
  local name total=0
  for name in "$@"; do
    case $name in
      morvaned) total=$((total + $(mv_installation_ticks morvaned own))) ;;
      mvconnd) total=$((total + $(mv_installation_ticks mvconnd all) + $(mv_installation_ticks morvaned ended))) ;;
      *) total=$((total + $(mv_installation_ticks "$name" all))) ;;
    esac
  done
  echo "$total"
}

# The clock ticks of this installation's processes named name: mv_installation_ticks NAME WHAT, WHAT being
# own (theirs), ended (that of their ended children) or all (both).
mv_installation_ticks() {
  local name=$1 what=$2 pid ticks total=0
  for pid in $(pgrep -x "$name"); do
    # Only this run's processes: their program or their command line, or their parent's command line (a
    # php-fpm child's names only its pool), lies in the installation.
    if ! readlink "/proc/$pid/exe" 2> /dev/null | grep -qF "$MV_P" &&
      ! tr '\0' ' ' 2> /dev/null < "/proc/$pid/cmdline" | grep -qF "$MV_P" &&
      ! tr '\0' ' ' 2> /dev/null < "/proc/$(awk '{ print $4 }' "/proc/$pid/stat" 2> /dev/null)/cmdline" |
      grep -qF "$MV_P"; then
      continue
    fi
    # The fields after the command's name, which may hold blanks: utime stime cutime cstime are 12-15 there.
    ticks=$(awk -v what="$what" '{ sub(/^.*\) /, ""); t = 0
      if (what != "ended") t += $12 + $13
      if (what != "own") t += $14 + $15
      print t }' "/proc/$pid/stat" 2> /dev/null) || ticks=0
    total=$((total + ${ticks:-0}))
  done
  echo "$total"
}
