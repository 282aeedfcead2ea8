#!/usr/bin/env bash
# A media object of 10 MB that does not compress, side by side in one run through every front end and its
# peers: the CGI programs under lighttpd, the FastCGI front end mvfcgi under lighttpd and under nginx, the
# plug-in in Apache httpd (event MPM), PHP in a php-fpm pool of its own reading the same pieces from the same
# SQLite file (bench/fastcgi/media.php) under each of the three web servers, and each web server sending the
# same bytes from a file itself, the floor. Every path's bytes are checked against the object once. The
# loads take turns in rounds (bench/load/rounds.sh). Prints MB/s, the ratio to the same web server's file,
# to lighttpd's file and to php-fpm under the same web server, the processor time a request costs each
# process kind, and the peak memory of the connection server and of the front end (and its web server) for
# a 64 MiB object against a 1 MiB one.
#
#   bench/media-large/run.sh [--build DIR] [--connections 1,10] [--rounds 3] [--seconds 6] [--children 32]
#
# DIR is a build of the whole tree (default: build/ at the top). Each load of a round runs seconds / rounds
# seconds; php-fpm runs --children children. Everything runs in an installation of its own under /tmp
# (bench/load/system.sh), on free ports, and is stopped at the end. Needs php8.2-fpm, php8.2-sqlite3 and
# nginx (scripts/install-deps.sh). About 3 minutes with the defaults.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$here/../../build"
connections=1,10
rounds=3
seconds=6
requests=100000000
children=32
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2 ;;
    --connections) connections=$2 ;;
    --rounds) rounds=$2 ;;
    --seconds) seconds=$2 ;;
    --children) children=$2 ;;
    *)
      echo "usage: $0 [--build DIR] [--connections 1,10] [--rounds N] [--seconds S] [--children N]" >&2
      exit 2
      ;;
  esac
  shift 2
done
source "$here/../load/system.sh"
source "$here/../load/measure.sh"
source "$here/../load/rounds.sh"
source "$here/../load/php.sh"

extra_pids=()
stop_extra() {
  local pid
  for pid in "${extra_pids[@]}"; do kill -TERM "$pid" 2> /dev/null || true; done
  for pid in "${extra_pids[@]}"; do wait "$pid" 2> /dev/null || true; done
  extra_pids=()
}
trap 'stop_extra; mv_php_stop; mv_system_exit' EXIT
trap 'exit 130' INT TERM
command -v nginx > /dev/null || mv_fail "nginx is missing (scripts/install-deps.sh installs it)"

IFS=, read -r -a counts <<< "$connections"
most=${counts[${#counts[@]} - 1]}
# php-fpm's port first: the system's lighttpd routes /bench/*.php to it from its start.
mv_php_port
MV_LIGHTTPD_EXTRA="$(mv_php_lighttpd_conf)"
mv_claim_port
fastcgi_port=$MV_PORT
mv_claim_port
nginx_port=$MV_PORT
printf 'maxconnection = %d\nnumberpublicsessions = 1\nserverloglevel = 0\n' $((most + 20)) > "$MV_WORK/server.env"
mv_system_start "$build" "$MV_WORK/server.env" --apache
[ -n "${MV_APACHE_PORT:-}" ] || mv_fail "the system came up without Apache httpd"

# The objects: random bytes behind a line the load client looks for, stored as the demo's other media.
text="Morvane media bench"
object() { # NAME SIZE: the object's file, which mvdb stores as Gallery::Picture::NAME
  local file="$MV_WORK/$1.bin"
  { echo "$text"; head -c $(($2 - ${#text} - 1)) /dev/urandom; } > "$file"
  "${MV_P}sbin/mvdb" --db "${MV_P}db/gallery.dbenv" media add Gallery::Picture "$1" "$file" \
    --type application/octet-stream > /dev/null || mv_fail "the media object $1 could not be added"
}
object bench10m 10000000
object bench1mi $((1 << 20))
object bench64mi $((64 << 20))
# The web servers' own files: lighttpd's under /bench/static/ (system.sh), nginx's and Apache's in the site.
mkdir -p "${MV_P}htdocs/bench/static"
cp "$MV_WORK/bench10m.bin" "$MV_WORK/web/static/big.bin"
cp "$MV_WORK/bench10m.bin" "${MV_P}htdocs/bench/static/big.bin"
chmod 0755 "${MV_P}htdocs/bench" "${MV_P}htdocs/bench/static"
chmod 0644 "$MV_WORK/web/static/big.bin" "${MV_P}htdocs/bench/static/big.bin"

mv_php_start "$children"
mv_php_apache

# mvfcgi under a lighttpd of its own (which starts it), and nginx: the demo's configurations on ports of their
# own, with PHP (through nginx with the same buffers as mvfcgi) and the file beside them.
sed "s|^var.site_port = .*|var.site_port = $fastcgi_port|" "${MV_P}lighttpd-fastcgi.conf" > "${MV_P}lighttpd-bench-fastcgi.conf"
cat >> "${MV_P}lighttpd-bench-fastcgi.conf" << EOT
alias.url += ( "/bench/static/" => "$MV_WORK/web/static/" )
$(mv_php_lighttpd_conf)
EOT
lighttpd -D -f "${MV_P}lighttpd-bench-fastcgi.conf" > "$MV_WORK/fastcgi-lighttpd.out" 2>&1 &
extra_pids+=($!)
sed -i -e "s|listen 127.0.0.1:$MV_WEB_PORT;|listen 127.0.0.1:$nginx_port;|" \
  -e "s|^}$|    location ~ ^/bench/.*\\\\.php\$ {\n        include /etc/nginx/fastcgi_params;\n        fastcgi_param SCRIPT_FILENAME \$document_root\$fastcgi_script_name;\n        fastcgi_buffering off;\n        fastcgi_buffer_size 64k;\n        fastcgi_buffers 4 64k;\n        fastcgi_pass 127.0.0.1:$MV_PHP_PORT;\n    }\n}|" \
  "${MV_P}nginx/morvane.conf"
# nginx's mvfcgi is started apart, as the web server's account (lighttpd's own serves lighttpd alone).
account=$(id -un)
[ "$(id -u)" = 0 ] && account=www-data
as_account=()
[ "$(id -u)" = 0 ] && as_account=(setpriv --reuid="$account" --regid="$(id -gn "$account")" --init-groups)
site_value() { sed -n "s/^var.$1 = \"\(.*\)\"/\1/p" "${MV_P}lighttpd-fastcgi.conf"; }
MORVANE_REGISTRY=$(site_value morvane_registry) MORVANE_EVENTLOG=$(site_value morvane_eventlog) \
  "${as_account[@]}" "${MV_P}sbin/mvfcgi" --socket "${MV_P}run/fcgi/mvfcgi.sock" > "$MV_WORK/mvfcgi.out" 2>&1 &
nginx_mvfcgi=$!
extra_pids+=($!)
nginx -p "${MV_P}nginx" -c nginx.conf -e "${MV_P}log/web/nginx-error.log" > "$MV_WORK/nginx.out" 2>&1 &
extra_pids+=($!)

get_path="/cgi-bin/zdb-get.exe?WIT_ctype=application/octet-stream&WIT_oid=Gallery::Picture::"
plugin_path="/Morvane/zdb-get.exe?WIT_ctype=application/octet-stream&WIT_oid=Gallery::Picture::"
php_path="/bench/media.php?oid=Gallery::Picture::"
for port in "$MV_WEB_PORT" "$fastcgi_port" "$nginx_port" "$MV_APACHE_PORT"; do
  mv_php_wait "$port" /bench/menu.php "The gallery"
done
echo "System under load: lighttpd (CGI) $MV_URL, lighttpd (mvfcgi) port $fastcgi_port, nginx port $nginx_port," \
  "Apache httpd $MV_APACHE_URL, php-fpm port $MV_PHP_PORT (installation $MV_P)"

cookies="$MV_WORK/cookies"
mv_login_sessions "$most" "$cookies"
cookie=$(head -n 1 "$cookies")

# The loads: NAME -> web server's port, path (without the object's name) and whether it needs the session.
names=(cgi fcgi-lighttpd fcgi-nginx plugin php-lighttpd php-nginx php-apache file-lighttpd file-nginx file-apache)
declare -A port_of=([cgi]=$MV_WEB_PORT [fcgi-lighttpd]=$fastcgi_port [fcgi-nginx]=$nginx_port
  [plugin]=$MV_APACHE_PORT [php-lighttpd]=$MV_WEB_PORT [php-nginx]=$nginx_port [php-apache]=$MV_APACHE_PORT
  [file-lighttpd]=$MV_WEB_PORT [file-nginx]=$nginx_port [file-apache]=$MV_APACHE_PORT)
declare -A base_of=([cgi]=$get_path [fcgi-lighttpd]=$get_path [fcgi-nginx]=$get_path [plugin]=$plugin_path
  [php-lighttpd]=$php_path [php-nginx]=$php_path [php-apache]=$php_path)
path_of() { # NAME OBJECT
  case $1 in
    file-*) echo /bench/static/big.bin ;;
    *) echo "${base_of[$1]}$2" ;;
  esac
}

# The same bytes from every path, checked once.
same=yes
for name in "${names[@]}"; do
  session=()
  [[ $name == php-* || $name == file-* ]] || session=(-b "$cookie")
  curl -fs "${session[@]}" -o "$MV_WORK/got.bin" "http://127.0.0.1:${port_of[$name]}$(path_of "$name" bench10m)" ||
    true
  if ! cmp -s "$MV_WORK/got.bin" "$MV_WORK/bench10m.bin"; then
    same=no
    echo "$name: the bytes received are not the object's ($(stat -c %s "$MV_WORK/got.bin" 2> /dev/null) bytes)" >&2
    tail -n 3 "${MV_P}log/web/"*error*.log "$MV_WORK/mvfcgi.out" >&2 2> /dev/null || true
  fi
done
rm -f "$MV_WORK/got.bin"

# Peak memory: a connection server of its own for each object (logged in for it alone), its peak resident
# set after the answer; the front end's process likewise, the 1 MiB object first. The browser reads at
# 50 MB/s, slower than the servers send: what waits for it is held somewhere.
hwm_kb() { awk '$1 == "VmHWM:" { print $2 }' "/proc/$1/status" 2> /dev/null || echo 0; }
# The installation's processes of a name: their program or their command line lies in it.
ours() {
  local pid
  for pid in $(pgrep -x "$1"); do
    readlink "/proc/$pid/exe" 2> /dev/null | grep -qF "$MV_P" ||
      tr '\0' ' ' < "/proc/$pid/cmdline" 2> /dev/null | grep -qF "$MV_P" && echo "$pid"
  done
}
most_hwm_kb() { # PROCESS_NAME...: the largest peak of the installation's processes of those names
  local pid best=0 kb name
  for name in "$@"; do
    for pid in $(ours "$name"); do
      kb=$(hwm_kb "$pid")
      [ "${kb:-0}" -gt "$best" ] && best=$kb
    done
  done
  echo "$best"
}
# The CGI program's peak: the program run as lighttpd runs it (the web server's account, the request in its
# environment, a pipe as its standard output), read at 50 MB/s by a reader that samples its peak resident
# set after every read; it cannot end before the reader has nearly all of the answer. Prints the peak in kB
# and fails when the answer does not end with the object's bytes.
cgi_peak_kb() { # OBJECT COOKIE
  env -i PATH=/usr/bin:/bin MORVANE_REGISTRY="$(site_value morvane_registry)" \
    MORVANE_EVENTLOG="$(site_value morvane_eventlog)" GATEWAY_INTERFACE=CGI/1.1 REQUEST_METHOD=GET \
    SCRIPT_NAME=/cgi-bin/zdb-get.exe QUERY_STRING="${get_path#*\?}$1" HTTP_COOKIE="$2" \
    SERVER_NAME=127.0.0.1 SERVER_PORT="$MV_WEB_PORT" SERVER_PROTOCOL=HTTP/1.1 REMOTE_ADDR=127.0.0.1 \
    "${as_account[@]}" python3 -c '
import subprocess, sys, time
child = subprocess.Popen([sys.argv[1]], stdout=subprocess.PIPE)
peak, answer = 0, bytearray()
while True:
    try:
        for line in open("/proc/%d/status" % child.pid):
            if line.startswith("VmHWM:"): peak = max(peak, int(line.split()[1]))
    except OSError: pass
    piece = child.stdout.read1(65536)
    if not piece: break
    answer += piece
    time.sleep(len(piece) / 50e6)
child.wait()
sys.exit(0 if answer.endswith(open(sys.argv[2], "rb").read()) and print(peak) is None else 1)
' "${MV_P}cgi-bin/zdb-get.exe" "$MV_WORK/$1.bin"
}
front_end_kb() { # NAME
  local pid best=0
  case $1 in
    fcgi-nginx) hwm_kb "$nginx_mvfcgi" ;;
    fcgi-lighttpd)
      for pid in $(ours mvfcgi); do
        [ "$pid" = "$nginx_mvfcgi" ] || best=$(hwm_kb "$pid")
      done
      echo "$best"
      ;;
    plugin) most_hwm_kb apache2 ;;
  esac
}
declare -A memory=()
for name in cgi fcgi-lighttpd fcgi-nginx plugin; do
  for object in bench1mi bench64mi; do
    before=$(mv_connection_servers | sort)
    session_cookie=$(mv_login_session) || mv_fail "a login for the memory test failed"
    server=$(comm -13 <(echo "$before") <(mv_connection_servers | sort) | head -n 1)
    if [ "$name" = cgi ]; then
      front=$(cgi_peak_kb "$object" "$session_cookie") || front=
    else
      curl -fs --limit-rate 50M -b "$session_cookie" -o "$MV_WORK/got.bin" \
        "http://127.0.0.1:${port_of[$name]}$(path_of "$name" "$object")" || true
      cmp -s "$MV_WORK/got.bin" "$MV_WORK/$object.bin" && front=$(front_end_kb "$name") || front=
    fi
    [ -n "$front" ] || {
      same=no
      echo "$name: the bytes of $object are not the object's" >&2
    }
    memory[$name $object]="$(hwm_kb "${server:-0}") ${front:-0}"
  done
done
rm -f "$MV_WORK/got.bin"

for name in "${names[@]}"; do
  MV_PORT_OF[$name]=${port_of[$name]}
  MV_PATH_OF[$name]=$(path_of "$name" bench10m)
  MV_EXPECT_OF[$name]=$text
  MV_CPU_OF[$name]="lighttpd nginx apache2 mvfcgi mvconnd php-fpm8.2"
  MV_COOKIES_OF[$name]=
  [[ $name == php-* || $name == file-* ]] || MV_COOKIES_OF[$name]=$cookies
done

mbs() { awk -v r="$(mv_rounds_rps "$1")" 'BEGIN { printf "%.0f", r * 10 }'; }
# The processor time a request cost the web server, the front end (the CGI programs, mvfcgi, php-fpm; the
# plug-in's lies in httpd's) and the connection servers.
cpu_of() {
  local name=$1 web front=- connd
  case $name in
    *lighttpd | cgi) web=lighttpd ;;
    *nginx) web=nginx ;;
    *) web=apache2 ;;
  esac
  connd=$(mv_rounds_cpu_ms "$name" mvconnd)
  case $name in
    cgi)
      # lighttpd's own and its programs' apart, from the system's cgroup accounting.
      read -r web_ms front _ connd <<< "$(awk -v sum="${MV_KIND_MS[$name]}" -v n="${MV_TOTAL_REQUESTS[$name]}" \
        'BEGIN { split(sum, s); if (n > 0) printf "%.2f %.2f %.2f %.2f\n", s[1] / n, s[2] / n, s[3] / n, s[4] / n }')"
      printf '%6s %6s %6s' "$web_ms" "$front" "$connd"
      return
      ;;
    fcgi-*) front=$(mv_rounds_cpu_ms "$name" mvfcgi) ;;
    php-*) front=$(mv_rounds_cpu_ms "$name" php-fpm8.2) connd=- ;;
    file-*) connd=- ;;
  esac
  printf '%6s %6s %6s' "$(mv_rounds_cpu_ms "$name" "$web")" "$front" "$connd"
}

declare -A table=()
sound=yes
for count in "${counts[@]}"; do
  sessions=$count
  mv_rounds "${names[@]}"
  mv_rounds_sound "${names[@]}" || sound=no
  for name in "${names[@]}"; do
    web=${name#*-}
    [ "$name" = cgi ] && web=lighttpd
    [ "$name" = plugin ] && web=apache
    m=$(mbs "$name")
    php=-
    [[ $name == php-* || $name == file-* ]] || php=$(mv_ratio "$m" "$(mbs "php-$web")")
    table[$name $count]="$(printf '%-14s %5s | %7s | %6s %6s %6s | %s' "$name" "$count" "$m" \
      "$(mv_ratio "$m" "$(mbs "file-$web")")" "$(mv_ratio "$m" "$(mbs file-lighttpd)")" "$php" "$(cpu_of "$name")")"
  done
done

cat << EOT

Figures: a 10 MB media object (random bytes) through every front end, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $rounds rounds of $(awk -v s="$seconds" -v r="$rounds" 'BEGIN { print s / r }') s a load, php-fpm $children children
the bytes received are the object's on every path: $same
                            | x file: same server,        | ms of processor time a request
load           conns |    MB/s | server lighttpd php-fpm | server  front mvconnd
EOT
for name in "${names[@]}"; do
  for count in "${counts[@]}"; do echo "${table[$name $count]}"; done
done
cat << EOT

Peak memory, kB: a 64 MiB object against a 1 MiB one (the CGI program's run as lighttpd runs it; mvfcgi's and
httpd's largest process's are their peak so far, so the 64 MiB one follows the 1 MiB one)
front end      | mvconnd 1 MiB  64 MiB  x     | front end 1 MiB  64 MiB  x
EOT
for name in cgi fcgi-lighttpd fcgi-nginx plugin; do
  read -r c1 f1 <<< "${memory[$name bench1mi]}"
  read -r c64 f64 <<< "${memory[$name bench64mi]}"
  printf '%-14s | %12s %7s %5s | %14s %7s %5s\n' "$name" "$c1" "$c64" "$(mv_ratio "$c64" "$c1")" "$f1" "$f64" \
    "$(mv_ratio "$f64" "$f1")"
done
[ "$same" = yes ] || mv_fail "some bytes received were not the object's: the figures above do not count"
[ "$sound" = yes ] || exit 1
