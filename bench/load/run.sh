#!/usr/bin/env bash
# The whole-system load run: many logged-in sessions make get requests at once through lighttpd, and the
# same lighttpd serves a trivial C CGI program under the same load in the same run. Prints the requests per
# second of both and their ratio, and the proportional set size (PSS) of an idle private mvconnd while all
# the sessions are open. Starts everything in an installation of its own and stops every process it started.
#
#   bench/load/run.sh [--build DIR] [--sessions N] [--requests N] [--seconds S]
#
# DIR is a build of the whole tree (default: build/ at the top). Each of the two loads stops after N requests
# (default 20000) or S seconds (default 30), whichever comes first; every session is one connection of the
# load client, all of them at once (default 100).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$here/../../build"
sessions=100
requests=20000
seconds=30
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2 ;;
    --sessions) sessions=$2 ;;
    --requests) requests=$2 ;;
    --seconds) seconds=$2 ;;
    *)
      echo "usage: $0 [--build DIR] [--sessions N] [--requests N] [--seconds S]" >&2
      exit 2
      ;;
  esac
  shift 2
done

source "$here/system.sh"
source "$here/measure.sh"
trap mv_system_stop EXIT
trap 'exit 130' INT TERM

# Every session is a connection server of its own: room for all of them and a few more.
echo "maxconnection = $((sessions + 10))" > "$MV_WORK/server.env"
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

# The menu template is the demo's first page; every answer must be that page for its user.
menu_path="/cgi-bin/zdb-get.exe?WIT_template=tm/menu"
echo "Baseline: /bench/baseline.cgi, $sessions connections"
mv_load /bench/baseline.cgi "Baseline page." "$sessions" "$requests" "$seconds"
baseline_rps=$MV_RPS
baseline_failed=$MV_FAILED
echo "Front end: $menu_path, $sessions sessions"
mv_load "$menu_path" "Logged in as" "$sessions" "$requests" "$seconds" "$cookies"
frontend_rps=$MV_RPS
frontend_failed=$MV_FAILED
# A picture as the painting page loads it: a read-only transaction that streams a media object.
media_path="/cgi-bin/zdb-get.exe?WIT_oid=Gallery::Picture::dunes&WIT_ctype=image/svg%2Bxml"
echo "Front end, media: $media_path, $sessions sessions"
mv_load "$media_path" "<svg" "$sessions" "$requests" "$seconds" "$cookies"
media_rps=$MV_RPS
media_failed=$MV_FAILED

mapfile -t after < <(mv_connection_servers)
[ "${#after[@]}" -eq "$sessions" ] ||
  mv_fail "after the load ${#after[@]} of the $sessions connection servers still run"
sleep 1
read -r pss_after_median _ _ < <(mv_pss_summary "${after[@]}")

cat << EOT

Figures ($sessions sessions, at most $requests requests or $seconds s a load):
  front end, template page (tm/menu):  $frontend_rps requests/s ($frontend_failed failed)
  front end, media object (a picture): $media_rps requests/s ($media_failed failed)
  baseline CGI (C, same lighttpd):     $baseline_rps requests/s ($baseline_failed failed)
  ratio front end / baseline:          $(mv_ratio "$frontend_rps" "$baseline_rps") (template page), $(mv_ratio "$media_rps" "$baseline_rps") (media object)
  PSS of an idle private mvconnd, $sessions sessions open: median $pss_median kB (min $pss_min, max $pss_max);
    after the load: median $pss_after_median kB
EOT
if [ "$frontend_failed" != 0 ] || [ "$media_failed" != 0 ] || [ "$baseline_failed" != 0 ]; then
  echo "Some requests failed: the figures above do not stand for a sound run." >&2
  exit 1
fi
