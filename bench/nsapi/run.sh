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
trap mv_system_stop EXIT
trap 'exit 130' INT TERM
mv_round_options "$@"

# Every session is a connection server of its own, and no public sessions run beside them.
printf "maxconnection = %d\nnumberpublicsessions = 0\n" $((sessions + 10)) > "$MV_WORK/server.env"
mv_system_start "$build" "$MV_WORK/server.env" --apache
[ -n "${MV_APACHE_PORT:-}" ] || mv_fail "the system came up without Apache httpd"
echo "System under load: lighttpd $MV_URL, Apache httpd $MV_APACHE_URL (installation $MV_P)"

cookies="$MV_WORK/cookies"
mv_login_sessions "$sessions" "$cookies"

# The loads: a name, the web server's port and the path. Each asks for the demo's first page, the menu
# template with the user's name, in the session of its connection.
page="?WIT_template=tm/menu"
expect="<b id=\"username\">$MV_DEMO_USER</b>"
names=(plugin apache-cgi lighttpd-cgi)
ports=("$MV_APACHE_PORT" "$MV_APACHE_PORT" "$MV_WEB_PORT")
paths=("/Morvane/zdb-get.exe$page" "/cgi-bin/zdb-get.exe$page" "/cgi-bin/zdb-get.exe$page")
servers=(apache2 apache2 lighttpd)
declare -A done_requests=() done_seconds=() failed=() web_ticks=() connd_ticks=()
for name in "${names[@]}"; do
  done_requests[$name]=0
  done_seconds[$name]=0
  failed[$name]=0
  web_ticks[$name]=0
  connd_ticks[$name]=0
done
round_requests=$(((requests + rounds - 1) / rounds))
round_seconds=$(awk -v s="$seconds" -v r="$rounds" 'BEGIN { print s / r }')
for ((round = 1; round <= rounds; round++)); do
  for i in "${!names[@]}"; do
    name=${names[$i]}
    printf 'round %d, %-13s ' "$round" "$name:"
    web_before=$(mv_cpu_ticks "${servers[$i]}")
    connd_before=$(mv_cpu_ticks mvconnd)
    mv_load "${paths[$i]}" "$expect" "$sessions" "$round_requests" "$round_seconds" "$cookies" "${ports[$i]}"
    web_ticks[$name]=$((web_ticks[$name] + $(mv_cpu_ticks "${servers[$i]}") - web_before))
    connd_ticks[$name]=$((connd_ticks[$name] + $(mv_cpu_ticks mvconnd) - connd_before))
    done_requests[$name]=$((done_requests[$name] + MV_REQUESTS))
    done_seconds[$name]=$(awk -v a="${done_seconds[$name]}" -v b="$MV_SECONDS" 'BEGIN { print a + b }')
    failed[$name]=$((failed[$name] + MV_FAILED))
  done
done
rps() { awk -v n="${done_requests[$1]}" -v s="${done_seconds[$1]}" 'BEGIN { printf "%.1f\n", (s > 0 ? n / s : 0) }'; }
line() { printf '%s requests/s (%s requests, %s failed)' "$(rps "$1")" "${done_requests[$1]}" "${failed[$1]}"; }
# Milliseconds of processor time a request: the web server's and the connection servers'.
cpu() {
  awk -v w="${web_ticks[$1]}" -v c="${connd_ticks[$1]}" -v n="${done_requests[$1]}" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { if (n > 0) printf "web server %.2f ms, connection servers %.2f ms", 1000 * w / hz / n, 1000 * c / hz / n }'
}

cat << EOT

Figures: $sessions sessions on $(nproc) cores, $rounds rounds of at most $round_requests requests or $round_seconds s a load, template page tm/menu
  plug-in through Apache httpd (event MPM):  $(line plugin)
  CGI front end through the same Apache:     $(line apache-cgi)
  CGI front end through lighttpd:            $(line lighttpd-cgi)
  ratio plug-in / CGI through Apache:        $(mv_ratio "$(rps plugin)" "$(rps apache-cgi)") (aim: 3 or more)
  ratio plug-in / CGI through lighttpd:      $(mv_ratio "$(rps plugin)" "$(rps lighttpd-cgi)")
  processor time a request, plug-in:         $(cpu plugin)
  processor time a request, CGI in Apache:   $(cpu apache-cgi)
  processor time a request, CGI in lighttpd: $(cpu lighttpd-cgi)
  (httpd's cgid daemon leaves its ended CGI programs to the system, so their time is missing from the
  Apache CGI's web server figure; lighttpd's includes them)
EOT
if [ "${failed[plugin]}" != 0 ] || [ "${failed[apache-cgi]}" != 0 ] || [ "${failed[lighttpd-cgi]}" != 0 ]; then
  echo "Some requests failed: the figures above do not stand for a sound run." >&2
  exit 1
fi
