#!/usr/bin/env bash
# The load runs of a site that outgrows one machine, in one run:
#
# 1. The same system on SQLite and on PostgreSQL, side by side: 50 logged-in sessions on each make template
#    and media gets at once through lighttpd; the loads take turns in rounds. Prints requests per second and
#    the ratio PostgreSQL / SQLite.
# 2. Two gateways over one PostgreSQL database behind nginx (the configuration of docs/admin-guide.md), against
#    one gateway behind the same nginx configuration: 50 sessions through each proxy make template gets.
#    Prints requests per second and the ratio two gateways / one. Both gateways run on this machine, so the
#    ratio shows what the proxy and the routing cost and what a second gateway gains on shared cores, not
#    what a second machine would add.
#
#   bench/load-postgres/run.sh [--build DIR] [--sessions N] [--requests N] [--seconds S] [--rounds N]
#
# DIR is a build of the whole tree (default: build/ at the top). Each load of a round stops after N / rounds
# requests (N defaults to 20000) or S / rounds seconds (S defaults to 45), whichever comes first. Every
# system runs in an installation of its own, and every process this starts is stopped at the end.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$here/../../build"
sessions=50
requests=20000
seconds=45
rounds=3
# measure.sh gives the logins and the load client; the systems here are started without system.sh, since
# several run at once.
source "$here/../load/ports.sh"
source "$here/../load/measure.sh"
source "$here/../load/rounds.sh"
mv_round_options "$@"

MV_WORK="$(mktemp -d /tmp/mvpXXXXXX)"
mv_fail() {
  echo "$(basename "$0"): $*" >&2
  exit 1
}
MV_BUILD_DIR="$(cd "$build" && pwd)" || mv_fail "no build folder $build"
launcher="$MV_BUILD_DIR/tests/browser/mv-test-system"
nginx=$(command -v nginx || echo /usr/sbin/nginx)
for program in "$launcher" "$MV_BUILD_DIR/bench/load/mv-load-client" "$nginx"; do
  [ -x "$program" ] || mv_fail "$program is missing: build the tree first (and install nginx)"
done

declare -A system_pid=() system_input=()
nginx_pids=()
stop_all() {
  local name pid
  for pid in "${nginx_pids[@]}"; do kill -QUIT "$pid" 2> /dev/null || true; done
  for name in "${!system_pid[@]}"; do
    # Closing its input tells the system to stop; it then ends every server and removes its folder.
    eval "exec ${system_input[$name]}>&-" 2> /dev/null || true
    kill -TERM "${system_pid[$name]}" 2> /dev/null || true
  done
  for pid in "${system_pid[@]}" "${nginx_pids[@]}"; do wait "$pid" 2> /dev/null || true; done
  rm -rf "$MV_WORK"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

# Every session is a connection server of its own, and no public sessions take connections.
printf "maxconnection = %d\nnumberpublicsessions = 0\n" $((3 * sessions + 10)) > "$MV_WORK/server.env"

# start_system NAME ARGUMENTS...: starts mv-test-system and waits until it serves.
start_system() {
  local name=$1 fd
  shift
  local arguments=(--server-env "$MV_WORK/server.env" "$@")
  mv_system_ports arguments
  mkfifo "$MV_WORK/$name.in"
  "$launcher" "${arguments[@]}" < "$MV_WORK/$name.in" > "$MV_WORK/$name.out" \
    2> "$MV_WORK/$name.err" &
  system_pid[$name]=$!
  exec {fd}> "$MV_WORK/$name.in"
  system_input[$name]=$fd
  for _ in $(seq 3000); do
    grep -q '^ready' "$MV_WORK/$name.out" && return 0
    kill -0 "${system_pid[$name]}" 2> /dev/null || mv_fail "the system $name did not start: $(cat "$MV_WORK/$name.err")"
    sleep 0.1
  done
  mv_fail "the system $name did not start in time"
}
site_of() { sed -n 's/^site //p' "$MV_WORK/$1.out"; }
gateway_of() { sed -n "s/^gateway $2 //p" "$MV_WORK/$1.out"; }

# use_site URL: where the logins and loads of measure.sh go.
use_site() {
  MV_URL=$1
  MV_WEB_PORT=${MV_URL##*:}
}

# start_nginx NAME GW1_URL GW2_URL: the guide's configuration on a port of ports.sh; sets NGINX_URL.
start_nginx() {
  local name=$1 gw1=${2#http://} gw2=${3#http://} folder="$MV_WORK/nginx-$1" port
  mkdir -p "$folder"
  chmod 755 "$MV_WORK" "$folder"
  mv_claim_port
  port=$MV_PORT
  awk '/^```nginx$/ { on = 1; next } /^```$/ { on = 0 } on' "$here/../../docs/admin-guide.md" |
    sed -e "s/gw1.internal:8080/$gw1/g" -e "s/gw2.internal:8080/$gw2/g" -e "s/listen 80;/listen 127.0.0.1:$port;/" \
      > "$folder/gateways.conf"
  cat > "$folder/nginx.conf" << EOT
daemon off;
worker_processes 2;
pid $folder/nginx.pid;
error_log $folder/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $folder/body;
  proxy_temp_path $folder/proxy;
  fastcgi_temp_path $folder/fastcgi;
  uwsgi_temp_path $folder/uwsgi;
  scgi_temp_path $folder/scgi;
  include $folder/gateways.conf;
}
EOT
  "$nginx" -p "$folder" -c "$folder/nginx.conf" -e "$folder/error.log" > "$folder/nginx.out" 2>&1 &
  nginx_pids+=($!)
  for _ in $(seq 300); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && break
    sleep 0.1
  done
  NGINX_URL="http://127.0.0.1:$port"
}

template_path="/cgi-bin/zdb-get.exe?WIT_template=tm/menu"
template_text="<b id=\"username\">$MV_DEMO_USER</b>"
media_path="/cgi-bin/zdb-get.exe?WIT_oid=Gallery::Picture::dunes&WIT_ctype=image/svg%2Bxml"

# 1. SQLite and PostgreSQL side by side.
start_system sqlite --database sqlite
start_system postgresql --database postgresql
for backend in sqlite postgresql; do
  use_site "$(site_of $backend)"
  mv_login_sessions "$sessions" "$MV_WORK/$backend.cookies"
  for kind in template media; do
    MV_PORT_OF[$backend-$kind]=$MV_WEB_PORT
    MV_COOKIES_OF[$backend-$kind]="$MV_WORK/$backend.cookies"
  done
  MV_PATH_OF[$backend-template]=$template_path
  MV_EXPECT_OF[$backend-template]=$template_text
  MV_PATH_OF[$backend-media]=$media_path
  MV_EXPECT_OF[$backend-media]="<svg"
done
echo "Backends: SQLite at $(site_of sqlite), PostgreSQL at $(site_of postgresql), $sessions sessions each"
mv_rounds sqlite-template postgresql-template sqlite-media postgresql-media

# 2. Two gateways behind nginx, against one.
start_system gateways --database postgresql --gateways 2
gw1=$(gateway_of gateways gw1)
gw2=$(gateway_of gateways gw2)
start_nginx two "$gw1" "$gw2"
two=$NGINX_URL
start_nginx one "$gw1" "$gw1"
one=$NGINX_URL
for proxy in two one; do
  use_site "${!proxy}"
  mv_login_sessions "$sessions" "$MV_WORK/$proxy.cookies"
  MV_PORT_OF[$proxy-gateways]=$MV_WEB_PORT
  MV_COOKIES_OF[$proxy-gateways]="$MV_WORK/$proxy.cookies"
  MV_PATH_OF[$proxy-gateways]=$template_path
  MV_EXPECT_OF[$proxy-gateways]=$template_text
done
on_gw2=$(grep -c 'MV_SES_ID_gw2=' "$MV_WORK/two.cookies" || true)
echo "Gateways: nginx at $two over gw1 and gw2 ($on_gw2 of $sessions sessions on gw2), nginx at $one over gw1 alone"
mv_rounds two-gateways one-gateways

cat << EOT

Figures: $sessions sessions a system on $(nproc) cores, $rounds rounds of at most $(((requests + rounds - 1) / rounds)) requests a load
  template page, SQLite:                 $(mv_rounds_line sqlite-template)
  template page, PostgreSQL:             $(mv_rounds_line postgresql-template)
  media object, SQLite:                  $(mv_rounds_line sqlite-media)
  media object, PostgreSQL:              $(mv_rounds_line postgresql-media)
  ratio PostgreSQL / SQLite:             $(mv_ratio "$(mv_rounds_rps postgresql-template)" "$(mv_rounds_rps sqlite-template)") (template page), $(mv_ratio "$(mv_rounds_rps postgresql-media)" "$(mv_rounds_rps sqlite-media)") (media object)
  template page, nginx, two gateways:    $(mv_rounds_line two-gateways)
  template page, nginx, one gateway:     $(mv_rounds_line one-gateways)
  ratio two gateways / one:              $(mv_ratio "$(mv_rounds_rps two-gateways)" "$(mv_rounds_rps one-gateways)")
EOT
mv_rounds_sound sqlite-template postgresql-template sqlite-media postgresql-media two-gateways one-gateways
