#!/usr/bin/env bash
# The whole-system load run: many logged-in sessions make get requests at once through lighttpd, and the
# same lighttpd serves a trivial C CGI program under the same load in the same run. Prints the requests per
# second of both and their ratio, and the proportional set size (PSS) of an idle private mvconnd while all
# the sessions are open. Starts everything in an installation of its own and stops every process it started.
#
#   bench/load/run.sh [--build DIR] [--sessions N] [--requests N] [--seconds S] [--rounds N]
#
# DIR is a build of the whole tree (default: build/ at the top). Every session is one connection of the load
# client, all of them at once (default 100). The loads take turns in rounds (default 3), so that whatever
# else the machine does weighs on all of them alike; each load of a round stops after N / rounds requests
# (N defaults to 30000) or S / rounds seconds (S defaults to 60), whichever comes first.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$here/../../build"
sessions=100
requests=30000
seconds=60
rounds=3
source "$here/system.sh"
source "$here/measure.sh"
trap mv_system_stop EXIT
trap 'exit 130' INT TERM
mv_round_options "$@"

# Every session is a connection server of its own: room for all of them and a few more, and no public
# sessions, so that every connection server the dispatcher runs is one of the load's sessions.
printf "maxconnection = %d\nnumberpublicsessions = 0\n" $((sessions + 10)) > "$MV_WORK/server.env"
mv_system_start "$build" "$MV_WORK/server.env"
echo "System under load: $MV_URL (installation $MV_P)"

cookies="$MV_WORK/cookies"
mv_login_sessions "$sessions" "$cookies"
mapfile -t servers < <(mv_connection_servers)
[ "${#servers[@]}" -eq "$sessions" ] ||
  mv_fail "$sessions sessions were logged in but ${#servers[@]} connection servers run"
# Let the servers settle after their logins before their memory is read.
sleep 1
read -r pss_median pss_min pss_max < <(mv_pss_summary "${servers[@]}")

# The loads: a name, the path, a text that every answer holds, and whether the sessions' cookies go along.
# The menu template is the demo's first page, with the user's name; the picture is a media object, which
# the connection server streams in a read-only transaction.
names=(baseline template media)
paths=(/bench/baseline.cgi "/cgi-bin/zdb-get.exe?WIT_template=tm/menu"
  "/cgi-bin/zdb-get.exe?WIT_oid=Gallery::Picture::dunes&WIT_ctype=image/svg%2Bxml")
expects=("Baseline page." "<b id=\"username\">$MV_DEMO_USER</b>" "<svg")
declare -A done_requests=() done_seconds=() failed=()
for name in "${names[@]}"; do
  done_requests[$name]=0
  done_seconds[$name]=0
  failed[$name]=0
done
round_requests=$(((requests + rounds - 1) / rounds))
round_seconds=$(awk -v s="$seconds" -v r="$rounds" 'BEGIN { print s / r }')
for ((round = 1; round <= rounds; round++)); do
  for i in "${!names[@]}"; do
    name=${names[$i]}
    jar=$cookies
    [ "$name" = baseline ] && jar=
    printf 'round %d, %-8s ' "$round" "$name:"
    mv_load "${paths[$i]}" "${expects[$i]}" "$sessions" "$round_requests" "$round_seconds" "$jar"
    done_requests[$name]=$((done_requests[$name] + MV_REQUESTS))
    done_seconds[$name]=$(awk -v a="${done_seconds[$name]}" -v b="$MV_SECONDS" 'BEGIN { print a + b }')
    failed[$name]=$((failed[$name] + MV_FAILED))
  done
done
rps() { awk -v n="${done_requests[$1]}" -v s="${done_seconds[$1]}" 'BEGIN { printf "%.1f\n", (s > 0 ? n / s : 0) }'; }

mapfile -t after < <(mv_connection_servers)
[ "${#after[@]}" -eq "$sessions" ] ||
  mv_fail "after the load ${#after[@]} of the $sessions connection servers still run"
sleep 1
read -r pss_after_median _ _ < <(mv_pss_summary "${after[@]}")

cat << EOT

Figures: $sessions sessions on $(nproc) cores, $rounds rounds of at most $round_requests requests or $round_seconds s a load
  front end, template page (tm/menu):   $(rps template) requests/s (${done_requests[template]} requests, ${failed[template]} failed)
  front end, media object (a picture):  $(rps media) requests/s (${done_requests[media]} requests, ${failed[media]} failed)
  baseline CGI (C, the same lighttpd):  $(rps baseline) requests/s (${done_requests[baseline]} requests, ${failed[baseline]} failed)
  ratio front end / baseline:           $(mv_ratio "$(rps template)" "$(rps baseline)") (template page), $(mv_ratio "$(rps media)" "$(rps baseline)") (media object)
  PSS of an idle private mvconnd, $sessions sessions open: median $pss_median kB (min $pss_min, max $pss_max)
  the same after the load:              median $pss_after_median kB
EOT
if [ "${failed[template]}" != 0 ] || [ "${failed[media]}" != 0 ] || [ "${failed[baseline]}" != 0 ]; then
  echo "Some requests failed: the figures above do not stand for a sound run." >&2
  exit 1
fi
