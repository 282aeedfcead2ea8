#!/usr/bin/env bash
# The plug-in's load run: the same logged-in sessions make get requests at once through Apache httpd with the
# plug-in (/Morvane/), through the same Apache with the CGI front end (/cgi-bin/, mod_cgid), and through
# lighttpd with the CGI front end, in one run. Prints the requests per second of each and the ratios, and the
# processor time a request costs the web server (with its CGI programs) and the connection servers. The aim
# is the plug-in at 3 times the CGI front end through the same Apache at least. Starts everything in an
# installation of its own (bench/load/system.sh) and stops every process it started.
#
#   bench/nsapi/run.sh [--build DIR] [--sessions N] [--requests N] [--seconds S] [--rounds N]
#
# DIR is a build of the whole tree (default: build/ at the top). Every session is one connection of the load
# client, all of them at once (default 50). The loads take turns in rounds (default 3), so that whatever else
# the machine does weighs on all of them alike; each load of a round stops after N / rounds requests (N
# defaults to 15000) or S / rounds seconds (S defaults to 60), whichever comes first.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$here/../../build"
sessions=50
requests=15000
seconds=60
rounds=3
source "$here/../load/system.sh"
source "$here/../load/measure.sh"
source "$here/../load/rounds.sh"
trap mv_system_exit EXIT
trap 'exit 130' INT TERM
mv_round_options "$@"

# Every session is a connection server of its own, and no public sessions run beside them.
printf "maxconnection = %d\nnumberpublicsessions = 0\n" $((sessions + 10)) > "$MV_WORK/server.env"
mv_system_start "$build" "$MV_WORK/server.env" --apache
[ -n "${MV_APACHE_PORT:-}" ] || mv_fail "the system came up without Apache httpd"
echo "System under load: lighttpd $MV_URL, Apache httpd $MV_APACHE_URL (installation $MV_P)"

cookies="$MV_WORK/cookies"
mv_login_sessions "$sessions" "$cookies"

# The loads: each asks for the demo's first page, the menu template with the user's name, in the session of
# its connection, through one web server and front end.
page="?WIT_template=tm/menu"
names=(plugin apache-cgi lighttpd-cgi)
ports=("$MV_APACHE_PORT" "$MV_APACHE_PORT" "$MV_WEB_PORT")
paths=("/Morvane/zdb-get.exe$page" "/cgi-bin/zdb-get.exe$page" "/cgi-bin/zdb-get.exe$page")
servers=(apache2 apache2 lighttpd)
for i in "${!names[@]}"; do
  name=${names[$i]}
  MV_PATH_OF[$name]=${paths[$i]}
  MV_EXPECT_OF[$name]="<b id=\"username\">$MV_DEMO_USER</b>"
  MV_COOKIES_OF[$name]=$cookies
  MV_PORT_OF[$name]=${ports[$i]}
  MV_CPU_OF[$name]="${servers[$i]} mvconnd"
done
mv_rounds "${names[@]}"
# Milliseconds of processor time a request: the web server's (with the CGI programs it collected) and the
# connection servers'.
cpu() {
  printf 'web server %s ms, connection servers %s ms' "$(mv_rounds_cpu_ms "$1" "$2")" "$(mv_rounds_cpu_ms "$1" mvconnd)"
}

cat << EOT

Figures: $sessions sessions on $(nproc) cores, $rounds rounds of at most $(((requests + rounds - 1) / rounds)) requests or $(awk -v s="$seconds" -v r="$rounds" 'BEGIN { print s / r }') s a load, template page tm/menu
  plug-in through Apache httpd (event MPM):  $(mv_rounds_line plugin)
  CGI front end through the same Apache:     $(mv_rounds_line apache-cgi)
  CGI front end through lighttpd:            $(mv_rounds_line lighttpd-cgi)
  ratio plug-in / CGI through Apache:        $(mv_ratio "$(mv_rounds_rps plugin)" "$(mv_rounds_rps apache-cgi)") (aim: 3 or more)
  ratio plug-in / CGI through lighttpd:      $(mv_ratio "$(mv_rounds_rps plugin)" "$(mv_rounds_rps lighttpd-cgi)")
  processor time a request, plug-in:         $(cpu plugin apache2)
  processor time a request, CGI in Apache:   $(cpu apache-cgi apache2)
  processor time a request, CGI in lighttpd: $(cpu lighttpd-cgi lighttpd)
  (httpd's cgid daemon leaves its ended CGI programs to the system, so their time is missing from the
  Apache CGI's web server figure; lighttpd's includes them)
  by kind, CGI in lighttpd:                  $(mv_rounds_kinds lighttpd-cgi)
EOT
mv_rounds_sound "${names[@]}"
