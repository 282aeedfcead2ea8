# shellcheck shell=bash
# The loads of a run that take turns, round after round, so that whatever else the machine does weighs on
# all of them alike; each load of a round stops after requests / rounds requests or seconds / rounds
# seconds, whichever comes first, with sessions connections at once (the options mv_round_options reads).
# Meant to be sourced after measure.sh:
#
#   MV_PATH_OF[NAME]=/cgi-bin/...        # what the load asks for
#   MV_EXPECT_OF[NAME]=TEXT              # a text that every answer's body holds
#   MV_COOKIES_OF[NAME]=FILE             # optional: the sessions' cookies, one line a connection
#   MV_PORT_OF[NAME]=PORT                # optional: the web server's port (default MV_WEB_PORT)
#   MV_CPU_OF[NAME]="apache2"            # optional: further process names whose processor time it counts
#   mv_rounds NAME...
#   mv_rounds_line NAME                  # "R requests/s (N requests, F failed), p99 up to P ms"
#   mv_rounds_kinds NAME                 # ms of processor time a request of each kind of system.sh's system
#   mv_rounds_cpu_ms NAME PROCESS_NAME   # the same for a name of MV_CPU_OF
#   mv_rounds_sound NAME...              # fails, saying so, when a request of these loads failed
#
# With a system of system.sh running, every load counts the processor time of its process kinds; the
# run of several systems at once (load-postgres) has none.

declare -A MV_PATH_OF=() MV_EXPECT_OF=() MV_COOKIES_OF=() MV_PORT_OF=() MV_CPU_OF=()
declare -A MV_TOTAL_REQUESTS=() MV_TOTAL_SECONDS=() MV_TOTAL_FAILED=() MV_WORST_P99=() MV_KIND_MS=() MV_TICKS=()

mv_rounds() {
  local name round process
  local -A before=()
  local round_requests=$(((requests + rounds - 1) / rounds)) round_seconds
  round_seconds=$(awk -v s="$seconds" -v r="$rounds" 'BEGIN { print s / r }')
  for name in "$@"; do
    MV_TOTAL_REQUESTS[$name]=0
    MV_TOTAL_SECONDS[$name]=0
    MV_TOTAL_FAILED[$name]=0
    MV_WORST_P99[$name]=0
    MV_KIND_MS[$name]="0 0 0 0"
    for process in ${MV_CPU_OF[$name]:-}; do MV_TICKS[$name $process]=0; done
  done
  for ((round = 1; round <= rounds; round++)); do
    for name in "$@"; do
      before=()
      for process in ${MV_CPU_OF[$name]:-}; do before[$process]=$(mv_cpu_ticks "$process"); done
      printf 'round %d, %-22s ' "$round" "$name:"
      local load=(mv_load "${MV_PATH_OF[$name]}" "${MV_EXPECT_OF[$name]}" "$sessions" "$round_requests"
        "$round_seconds" "${MV_COOKIES_OF[$name]:-}" "${MV_PORT_OF[$name]:-$MV_WEB_PORT}")
      if [ -n "${MV_WEB_PID:-}" ]; then
        load[0]=mv_measure
        "${load[@]}"
        # Kept as ms a request times requests, so that the rounds add up.
        MV_KIND_MS[$name]=$(awk -v sum="${MV_KIND_MS[$name]}" -v add="$MV_CPU_MS" -v n="$MV_REQUESTS" 'BEGIN {
          split(sum, s); split(add, a)
          for (i = 1; i <= 4; i++) printf "%s%.3f", (i > 1 ? " " : ""), s[i] + a[i] * n
          print ""
        }')
      else
        "${load[@]}"
      fi
      for process in ${MV_CPU_OF[$name]:-}; do
        local key="$name $process" now
        now=$(mv_cpu_ticks "$process")
        MV_TICKS[$key]=$((${MV_TICKS[$key]} + now - ${before[$process]}))
      done
      MV_TOTAL_REQUESTS[$name]=$((MV_TOTAL_REQUESTS[$name] + MV_REQUESTS))
      MV_TOTAL_SECONDS[$name]=$(awk -v a="${MV_TOTAL_SECONDS[$name]}" -v b="$MV_SECONDS" 'BEGIN { print a + b }')
      MV_TOTAL_FAILED[$name]=$((MV_TOTAL_FAILED[$name] + MV_FAILED))
      MV_WORST_P99[$name]=$(awk -v a="${MV_WORST_P99[$name]}" -v b="$MV_P99" 'BEGIN { print (b > a ? b : a) }')
    done
  done
}

mv_rounds_rps() {
  awk -v n="${MV_TOTAL_REQUESTS[$1]}" -v s="${MV_TOTAL_SECONDS[$1]}" 'BEGIN { printf "%.1f\n", (s > 0 ? n / s : 0) }'
}

mv_rounds_line() {
  printf '%s requests/s (%s requests, %s failed), p99 up to %s ms' "$(mv_rounds_rps "$1")" \
    "${MV_TOTAL_REQUESTS[$1]}" "${MV_TOTAL_FAILED[$1]}" "${MV_WORST_P99[$1]}"
}

mv_rounds_kinds() {
  awk -v sum="${MV_KIND_MS[$1]}" -v n="${MV_TOTAL_REQUESTS[$1]}" 'BEGIN {
    split(sum, s)
    if (n > 0) printf "lighttpd %.2f ms, CGI programs %.2f ms, morvaned %.2f ms, mvconnd %.2f ms\n",
      s[1] / n, s[2] / n, s[3] / n, s[4] / n
  }'
}

mv_rounds_cpu_ms() {
  awk -v t="${MV_TICKS[$1 $2]:-0}" -v n="${MV_TOTAL_REQUESTS[$1]}" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { if (n > 0) printf "%.2f\n", 1000 * t / hz / n; else print "n/a" }'
}

mv_rounds_sound() {
  local name
  for name in "$@"; do
    if [ "${MV_TOTAL_FAILED[$name]}" != 0 ]; then
      echo "Some requests failed: the figures above do not stand for a sound run." >&2
      return 1
    fi
  done
}
