#!/usr/bin/env bash
# The whole-system load run: many logged-in sessions make get requests at once through lighttpd, and the
# same lighttpd serves a trivial C CGI program under the same load in the same run. Prints the requests per
# second of both, their ratio, the worst p99 latency of the rounds, the processor time a request costs each
# process kind, and the proportional set size (PSS) of an idle private mvconnd while all the sessions are
# open. Starts everything in an installation of its own and stops every process it started.
#
#   bench/load/run.sh [--build DIR] [--sessions N] [--requests N] [--seconds S] [--rounds N]
#
# DIR is a build of the whole tree (default: build/ at the top). Every session is one connection of the load
# client, all of them at once (default 100). The loads take turns in rounds (default 3); each load of a round
# stops after N / rounds requests (N defaults to 30000) or S / rounds seconds (S defaults to 60), whichever
# comes first. The same lighttpd serves the same pages from the same SQLite file through PHP in a php-fpm pool
# of its own (bench/fastcgi's pages, 32 children), the peer a site would pick instead, in the same rounds.
# bench/load/compare.sh compares two builds with fresh systems a round.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$here/../../build"
sessions=100
requests=30000
seconds=60
rounds=3
source "$here/system.sh"
source "$here/measure.sh"
source "$here/rounds.sh"
source "$here/php.sh"
trap 'mv_php_stop; mv_system_exit' EXIT
trap 'exit 130' INT TERM
mv_round_options "$@"

# Every session is a connection server of its own: room for all of them and a few more, and no public
# sessions, so that every connection server the dispatcher runs is one of the load's sessions.
printf "maxconnection = %d\nnumberpublicsessions = 0\n" $((sessions + 10)) > "$MV_WORK/server.env"
mv_php_port
MV_LIGHTTPD_EXTRA="$(mv_php_lighttpd_conf)"
mv_system_start "$build" "$MV_WORK/server.env"
mv_php_start 32
mv_php_wait "$MV_WEB_PORT" /bench/menu.php "The gallery"
echo "System under load: $MV_URL (installation $MV_P)"

cookies="$MV_WORK/cookies"
mv_login_sessions "$sessions" "$cookies"
php_cookies="$MV_WORK/php-cookies"
mv_php_login_sessions "$sessions" "$php_cookies"
mapfile -t servers < <(mv_connection_servers)
[ "${#servers[@]}" -eq "$sessions" ] ||
  mv_fail "$sessions sessions were logged in but ${#servers[@]} connection servers run"
# Let the servers settle after their logins before their memory is read.
sleep 1
read -r pss_median pss_min pss_max < <(mv_pss_summary "${servers[@]}")

# The menu template is the demo's first page, with the user's name; the picture is a media object, which
# the connection server streams in a read-only transaction.
MV_PATH_OF[baseline]=/bench/baseline.cgi
MV_EXPECT_OF[baseline]="Baseline page."
MV_PATH_OF[template]="/cgi-bin/zdb-get.exe?WIT_template=tm/menu"
MV_EXPECT_OF[template]="<b id=\"username\">$MV_DEMO_USER</b>"
MV_COOKIES_OF[template]=$cookies
MV_PATH_OF[media]="/cgi-bin/zdb-get.exe?WIT_oid=Gallery::Picture::dunes&WIT_ctype=image/svg%2Bxml"
MV_EXPECT_OF[media]="<svg"
MV_COOKIES_OF[media]=$cookies
MV_PATH_OF[php-template]=/bench/menu.php
MV_EXPECT_OF[php-template]="<b id=\"username\">$MV_DEMO_USER</b>"
MV_COOKIES_OF[php-template]=$php_cookies
MV_PATH_OF[php-media]="/bench/media.php?oid=Gallery::Picture::dunes"
MV_EXPECT_OF[php-media]="<svg"
MV_COOKIES_OF[php-media]=$php_cookies
for name in template media php-template php-media; do MV_CPU_OF[$name]=php-fpm8.2; done
mv_rounds baseline template media php-template php-media

mapfile -t after < <(mv_connection_servers)
[ "${#after[@]}" -eq "$sessions" ] ||
  mv_fail "after the load ${#after[@]} of the $sessions connection servers still run"
sleep 1
read -r pss_after_median _ _ < <(mv_pss_summary "${after[@]}")

cat << EOT

Figures: $sessions sessions on $(nproc) cores, $rounds rounds of at most $(((requests + rounds - 1) / rounds)) requests or $(awk -v s="$seconds" -v r="$rounds" 'BEGIN { print s / r }') s a load
  front end, template page (tm/menu):   $(mv_rounds_line template)
  front end, media object (a picture):  $(mv_rounds_line media)
  baseline CGI (C, the same lighttpd):  $(mv_rounds_line baseline)
  PHP in php-fpm, template page:        $(mv_rounds_line php-template)
  PHP in php-fpm, media object:         $(mv_rounds_line php-media)
  ratio front end / baseline:           $(mv_ratio "$(mv_rounds_rps template)" "$(mv_rounds_rps baseline)") (template page), $(mv_ratio "$(mv_rounds_rps media)" "$(mv_rounds_rps baseline)") (media object)
  ratio front end / php-fpm:            $(mv_ratio "$(mv_rounds_rps template)" "$(mv_rounds_rps php-template)") (template page), $(mv_ratio "$(mv_rounds_rps media)" "$(mv_rounds_rps php-media)") (media object)
  processor time a request, template:   $(mv_rounds_kinds template)
  processor time a request, media:      $(mv_rounds_kinds media)
  processor time a request, baseline:   $(mv_rounds_kinds baseline)
  processor time a request, PHP template: $(mv_rounds_kinds php-template) and php-fpm $(mv_rounds_cpu_ms php-template php-fpm8.2) ms
  processor time a request, PHP media:  $(mv_rounds_kinds php-media) and php-fpm $(mv_rounds_cpu_ms php-media php-fpm8.2) ms
  (counted through $(mv_cpu_accounting))
  PSS of an idle private mvconnd, $sessions sessions open: median $pss_median kB (min $pss_min, max $pss_max)
  the same after the load:              median $pss_after_median kB
EOT
mv_rounds_sound template media baseline php-template php-media
