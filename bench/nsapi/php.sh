#!/usr/bin/env bash
# The plug-in against PHP in the same Apache httpd, side by side in one run: the demo's menu page for a
# logged-in session (template) and for a visitor through the pool of public sessions (public), and a 100 kB
# multimedia object, from Morvane through the plug-in (/Morvane/) and from the same SQLite file through PHP
# (bench/fastcgi's pages) in a php-fpm pool of its own behind mod_proxy_fcgi (/bench/), at each number of
# connections. Prints requests per second of each, the ratio plug-in / php-fpm, and the processor time a
# request costs httpd, the connection servers, the dispatcher and php-fpm. Starts everything in an
# installation of its own (bench/load/system.sh) and stops every process it started.
#
#   bench/nsapi/php.sh [--build DIR] [--connections 1,10,50,200] [--seconds S] [--rounds N] [--children N]
#                      [--public N] [--most-public N]
#
# DIR is a build of the whole tree (default: build/ at the top). The loads take turns in rounds (default 3);
# each load of a round runs S / rounds seconds (S defaults to 6). php-fpm runs N children (default 32); the
# pool of public sessions keeps --public sessions (default 8) and grows to --most-public (default 32; a build
# without a growing pool ignores it).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$here/../../build"
connections=1,10,50,200
requests=100000000
seconds=6
rounds=3
children=32
public=8
most_public=32
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2 ;;
    --connections) connections=$2 ;;
    --seconds) seconds=$2 ;;
    --rounds) rounds=$2 ;;
    --children) children=$2 ;;
    --public) public=$2 ;;
    --most-public) most_public=$2 ;;
    *)
      echo "usage: $0 [--build DIR] [--connections 1,10,50,200] [--seconds S] [--rounds N] [--children N]" \
        "[--public N] [--most-public N]" >&2
      exit 2
      ;;
  esac
  shift 2
done
source "$here/../load/system.sh"
source "$here/../load/measure.sh"
source "$here/../load/rounds.sh"
source "$here/../load/php.sh"
trap 'mv_php_stop; mv_system_exit' EXIT
trap 'exit 130' INT TERM

IFS=, read -r -a counts <<< "$connections"
most=${counts[${#counts[@]} - 1]}
printf "maxconnection = %d\nnumberpublicsessions = %d\nmaxpublicsessions = %d\n" \
  $((most + most_public + 10)) "$public" "$most_public" > "$MV_WORK/server.env"
mv_system_start "$build" "$MV_WORK/server.env" --apache
[ -n "${MV_APACHE_PORT:-}" ] || mv_fail "the system came up without Apache httpd"
media=Gallery::Document::bench100k
mv_php_add_media 100 "$media"
mv_php_start "$children"
mv_php_apache
echo "System under load: Apache httpd $MV_APACHE_URL, php-fpm on port $MV_PHP_PORT (installation $MV_P)"

morvane_cookies="$MV_WORK/cookies"
php_cookies="$MV_WORK/php-cookies"
mv_login_sessions "$most" "$morvane_cookies"
mv_php_login_sessions "$most" "$php_cookies" "$MV_APACHE_URL"

# The same bytes from both, compared once, each page asked for as its load asks: the template page and the
# media object (which is not public) with a session's cookie, the public page without one.
same=yes
site=$MV_APACHE_URL
# A pool session's first page still names the pool's account ("Logged in as visitor"); every later one, as
# the loads see them, names nobody. One visit first, so that the page compared is the one the loads get.
curl -fs -o /dev/null "$site/Morvane/zdb-get.exe?WIT_template=tm/menu"
for page in template public media; do
  case $page in
    public) cookie=() php_cookie=() ;;
    *) cookie=(-b "$(head -n 1 "$morvane_cookies")") php_cookie=(-b "$(head -n 1 "$php_cookies")") ;;
  esac
  morvane_path="/Morvane/zdb-get.exe?WIT_template=tm/menu" php_path=/bench/menu.php
  if [ "$page" = media ]; then
    morvane_path="/Morvane/zdb-get.exe?WIT_oid=$media&WIT_ctype=text/plain" php_path="/bench/media.php?oid=$media"
  fi
  curl -fs "${cookie[@]}" "$site$morvane_path" > "$MV_WORK/morvane.$page"
  curl -fs "${php_cookie[@]}" "$site$php_path" > "$MV_WORK/php.$page"
  cmp -s "$MV_WORK/morvane.$page" "$MV_WORK/php.$page" || {
    same=no
    echo "the $page page differs:" >&2
    diff "$MV_WORK/morvane.$page" "$MV_WORK/php.$page" | head -n 6 >&2 || true
  }
done

names=()
for page in template public media; do
  for peer in plugin php; do
    name="$peer-$page"
    names+=("$name")
    MV_PORT_OF[$name]=$MV_APACHE_PORT
    MV_EXPECT_OF[$name]="The gallery"
    MV_CPU_OF[$name]="apache2 mvconnd morvaned php-fpm8.2"
    MV_COOKIES_OF[$name]=
  done
  MV_PATH_OF[plugin-$page]="/Morvane/zdb-get.exe?WIT_template=tm/menu"
  MV_PATH_OF[php-$page]=/bench/menu.php
done
MV_COOKIES_OF[plugin-template]=$morvane_cookies
MV_COOKIES_OF[php-template]=$php_cookies
MV_COOKIES_OF[plugin-media]=$morvane_cookies
MV_COOKIES_OF[php-media]=$php_cookies
MV_PATH_OF[plugin-media]="/Morvane/zdb-get.exe?WIT_oid=$media&WIT_ctype=text/plain"
MV_PATH_OF[php-media]="/bench/media.php?oid=$media"
MV_EXPECT_OF[plugin-media]="the end of the bench object"
MV_EXPECT_OF[php-media]="the end of the bench object"

declare -A table=()
sound=yes
for count in "${counts[@]}"; do
  sessions=$count
  mv_rounds "${names[@]}"
  for page in template public media; do
    m=$(mv_rounds_rps "plugin-$page")
    p=$(mv_rounds_rps "php-$page")
    cpu=""
    for process in apache2 mvconnd morvaned php-fpm8.2; do
      cpu+=" $(mv_rounds_cpu_ms "plugin-$page" "$process")"
    done
    cpu+=" |"
    for process in apache2 php-fpm8.2; do
      cpu+=" $(mv_rounds_cpu_ms "php-$page" "$process")"
    done
    table[$page $count]="$(printf '%-8s %5s | %10s %10s | %5s |%s' "$page" "$count" "$m" "$p" "$(mv_ratio "$m" "$p")" "$cpu")"
  done
  mv_rounds_sound "${names[@]}" || sound=no
done

cat << EOT

Figures: the plug-in against php-fpm ($children children) in one Apache httpd (event MPM), $(nproc) cores, $rounds rounds of $(awk -v s="$seconds" -v r="$rounds" 'BEGIN { print s / r }') s a load, public pool $public growing to $most_public
the same bytes from both: $same
                         requests/s            |       | ms of processor time a request
page     conns |    plug-in    php-fpm | x php | plug-in: httpd mvconnd morvaned php-fpm | php: httpd php-fpm
EOT
for page in template public media; do
  for count in "${counts[@]}"; do echo "${table[$page $count]}"; done
done
[ "$sound" = yes ] || { echo "Some requests failed: the figures above do not stand for a sound run." >&2; exit 1; }
[ "$same" = yes ] || { echo "The pages differ: the figures above do not compare the same work." >&2; exit 1; }
