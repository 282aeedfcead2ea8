#!/usr/bin/env bash
# The FastCGI front end against php-fpm, side by side in one run: the demo's menu page (a logged-in session's
# template page, and the same page for a visitor through the pool of public sessions) from Morvane through
# mvfcgi, and the same page from the same SQLite file through PHP (bench/fastcgi/menu.php, with a PHP session
# for the logged-in page) in a php-fpm pool of its own, each through the same lighttpd and the same nginx. The
# page "list" is a logged-in session's catalogue of 100 objects with three attributes each
# (bench/fastcgi/list.mustache against list.php), whose cost lies in the objects and not in the request.
# Prints requests per second of each and the ratio Morvane / php-fpm, the median over the rounds.
#
#   bench/fastcgi/run.sh [--build DIR] [--connections 1,10,50,200] [--rounds 3] [--seconds 3] [--workers 32]
#                        [--pages template,public,list]
#
# DIR is a build of the whole tree (default: build/ at the top). mvfcgi runs --workers threads and php-fpm
# as many children; the pool of public sessions keeps 8 and grows to 32 (a build whose pool does not grow
# keeps 8). Everything runs in a folder of its own under /tmp, on
# free ports, and is stopped at the end. Needs php8.2-fpm and php8.2-sqlite3 (scripts/install-deps.sh).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tree="$here/../.."
build="$tree/build"
connections=1,10,50,200
rounds=3
seconds=3
workers=32
pages="template public list"
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2 ;;
    --connections) connections=$2 ;;
    --rounds) rounds=$2 ;;
    --seconds) seconds=$2 ;;
    --workers) workers=$2 ;;
    --pages) pages=${2//,/ } ;;
    *)
      echo "$0: unknown option $1" >&2
      exit 2
      ;;
  esac
  shift 2
done
build="$(cd "$build" && pwd)"
client="$build/bench/load/mv-load-client"
php_fpm=$(command -v php-fpm8.2 || ls /usr/sbin/php-fpm8.2 2> /dev/null || true)
[ -x "$client" ] || { echo "$0: $client is missing: build the tree first" >&2; exit 1; }
[ -n "$php_fpm" ] || { echo "$0: php-fpm8.2 is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
# shellcheck source=bench/load/ports.sh
source "$here/../load/ports.sh"
# shellcheck source=bench/load/php.sh
source "$here/../load/php.sh"

work="$(mktemp -d /tmp/mvfXXXXXX)"
chmod 0711 "$work"
P="$work/P/"
pids=()
stop() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2> /dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2> /dev/null || true; done
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT TERM

ports=()
for _ in 1 2 3 4 5; do
  mv_claim_port
  ports+=("$MV_PORT")
done
lighttpd_port=${ports[0]} nginx_port=${ports[1]} dispatcher_port=${ports[2]} public_port=${ports[3]}
php_port=${ports[4]}

export MORVANE_REGISTRY="$work/registry" MORVANE_EVENTLOG="$work/events.log"
cmake --install "$build" --prefix "$P" > /dev/null
bash "$tree/demo/setup-demo.sh" "$P" "$lighttpd_port" "$dispatcher_port" "$public_port" > "$work/setup.log"
most=${connections##*,}
printf 'maxconnection = %d\nnumberpublicsessions = 8\nmaxpublicsessions = 32\n' $((most + 42)) >> "${P}lib/server.env"
# mvfcgi runs as a web server's account would; PHP as the account that owns the SQLite file, as a PHP site
# owns its database (a reader in WAL mode writes the file's shared memory too).
account=$(id -un)
[ "$(id -u)" = 0 ] && account=www-data
group=$(id -gn "$account")
php_account=$(stat -c %U "${P}db/gallery.db")
php_group=$(stat -c %G "${P}db/gallery.db")

# The catalogue: 100 items whose texts need escaping, and its template.
mvdb() { "${P}sbin/mvdb" --db "${P}db/gallery.dbenv" "$@" > /dev/null; }
for ((i = 0; i < 100; i++)); do
  mvdb object add Bench::Item "$(printf 'i%03d' "$i")" "name=Item $i" "price=$((10 + i % 90))" \
    "text=A fine <thing> & the maker's \"best\", number $i"
done
mvdb template put tm/list "$here/list.mustache"

# The PHP site beside Morvane's pages, and php-fpm's pool.
mkdir -p "${P}htdocs/bench"
cp "$here/menu.php" "$here/login.php" "$here/list.php" "${P}htdocs/bench/"
mv_php_pool_conf "$work/php" "$php_port" "$workers" "$php_account" "$php_group" "${P}db/gallery.db"
cat >> "${P}lighttpd-fastcgi.conf" << EOT
\$HTTP["url"] =~ "^/bench/" {
  fastcgi.server = ( ".php" => (( "host" => "127.0.0.1", "port" => $php_port, "check-local" => "disable" )) )
}
EOT
sed -i "s|morvane_fcgi_threads = \"32\"|morvane_fcgi_threads = \"$workers\"|" "${P}lib/morvane-lighttpd-fastcgi.conf"
sed -i -e "s|listen 127.0.0.1:$lighttpd_port;|listen 127.0.0.1:$nginx_port;|" \
  -e "s|^}$|    location ~ ^/bench/.*\\\\.php\$ {\n        include /etc/nginx/fastcgi_params;\n        fastcgi_param SCRIPT_FILENAME \$document_root\$fastcgi_script_name;\n        fastcgi_param MORVANE_BENCH_DB ${P}db/gallery.db;\n        fastcgi_buffering off;\n        fastcgi_pass 127.0.0.1:$php_port;\n    }\n}|" \
  "${P}nginx/morvane.conf"

as_account=()
[ "$(id -u)" = 0 ] && as_account=(setpriv --reuid="$account" --regid="$group" --init-groups)
"${P}sbin/morvaned" >> "${P}log/morvaned.out" 2>&1 &
pids+=($!)
"$php_fpm" -F -y "$work/php/php-fpm.conf" -R > "$work/php/out.log" 2>&1 &
pids+=($!)
lighttpd -D -f "${P}lighttpd-fastcgi.conf" > "$work/lighttpd.out" 2>&1 &
pids+=($!)
"${as_account[@]}" "${P}sbin/mvfcgi" --socket "${P}run/fcgi/mvfcgi.sock" --threads "$workers" \
  > "$work/mvfcgi.out" 2>&1 &
pids+=($!)
nginx -p "${P}nginx" -c nginx.conf -e "${P}log/web/nginx-error.log" > "$work/nginx.out" 2>&1 &
pids+=($!)

for port in "$lighttpd_port" "$nginx_port"; do
  for attempt in $(seq 301); do
    [ "$attempt" -le 300 ] || { echo "$0: the servers did not come up; see $work" >&2; trap - EXIT; exit 1; }
    curl -fs -o /dev/null "http://127.0.0.1:$port/cgi-bin/zdb-get.exe?WIT_template=tm/menu" &&
      curl -fs -o /dev/null "http://127.0.0.1:$port/bench/menu.php" && break
    sleep 0.1
  done
done

# The sessions: Morvane's through its login, PHP's through its own. A login that gives no session would
# fail every request of its connection: it is tried again, and the run ends when it never gives one.
login() { # prints the Cookie header value of a new session of Morvane or PHP
  local cookies
  if [ "$1" = morvane ]; then
    cookies=$(curl -fs -D - -o /dev/null --data-raw "WIT_env=demo&WIT_userid=demo&WIT_passwd=demo" \
      "http://127.0.0.1:$lighttpd_port/cgi-bin/zdb-login.exe" |
      awk -F'[: ;]+' '/^Set-Cookie/ { printf "%s%s", sep, $2; sep = "; " } END { print "" }')
    [[ $cookies == *MV_SES_ID_*=[1-9]* ]] || return 1
  else
    cookies=$(curl -fs -D - -o /dev/null "http://127.0.0.1:$lighttpd_port/bench/login.php" |
      awk -F'[: ;]+' '/^Set-Cookie/ { print $2 }')
    [[ $cookies == *=?* ]] || return 1
  fi
  printf '%s\n' "$cookies"
}
: > "$work/morvane.cookies"
: > "$work/php.cookies"
for ((i = 0; i < most; i++)); do
  for side in morvane php; do
    for attempt in 1 2 3 4; do
      [ "$attempt" -le 3 ] || { echo "$0: a $side login gave no session; see ${P}log" >&2; exit 1; }
      login "$side" >> "$work/$side.cookies" && break
      sleep 0.5
    done
  done
done

# The same bytes: the body of each page from both, compared once; a difference is shown. The public page
# of a pool session that has served before (the waits above asked for it), as the loads get it: a session's
# first page still names the pool's account.
body() { curl -fs -b "$2" "http://127.0.0.1:$lighttpd_port$1" > "$3"; }
same=yes
body "/cgi-bin/zdb-get.exe?WIT_template=tm/menu" "$(head -n 1 "$work/morvane.cookies")" "$work/morvane.template"
body /bench/menu.php "$(head -n 1 "$work/php.cookies")" "$work/php.template"
body "/cgi-bin/zdb-get.exe?WIT_template=tm/menu" "" "$work/morvane.public"
body /bench/menu.php "" "$work/php.public"
body "/cgi-bin/zdb-get.exe?WIT_template=tm/list" "$(head -n 1 "$work/morvane.cookies")" "$work/morvane.list"
body /bench/list.php "$(head -n 1 "$work/php.cookies")" "$work/php.list"
for page in template public list; do
  if ! cmp -s "$work/morvane.$page" "$work/php.$page"; then
    same=no
    echo "the $page page differs (< Morvane, > php-fpm):" >&2
    diff "$work/morvane.$page" "$work/php.$page" | head -n 10 >&2 || true
  fi
done

declare -A rps=()
failed=0
measure() { # server port page connections round
  local morvane_cookies=() php_cookies=() line template=tm/menu script=menu expect="The gallery"
  if [ "$3" != public ]; then
    morvane_cookies=(--cookies "$work/morvane.cookies")
    php_cookies=(--cookies "$work/php.cookies")
  fi
  [ "$3" = list ] && template=tm/list script=list expect="The catalogue"
  line=$("$client" --port "$2" --path "/cgi-bin/zdb-get.exe?WIT_template=$template" --connections "$4" \
    --requests 10000000 --seconds "$seconds" --expect "$expect" "${morvane_cookies[@]}")
  rps[$1 $3 $4 morvane]+="$(sed -E 's/.*rps=([0-9.]+).*/\1/' <<< "$line") "
  check "morvane $1 $3 $4" "$line"
  line=$("$client" --port "$2" --path "/bench/$script.php" --connections "$4" --requests 10000000 \
    --seconds "$seconds" --expect "$expect" "${php_cookies[@]}")
  rps[$1 $3 $4 php]+="$(sed -E 's/.*rps=([0-9.]+).*/\1/' <<< "$line") "
  check "php-fpm $1 $3 $4" "$line"
}
# Counts the failed requests of a load, which are shown as they come.
check() {
  local count
  count=$(tr ' ' '\n' <<< "$2" | sed -n 's/^failed=//p')
  [ "${count:-1}" = 0 ] && return 0
  echo "$1: $2" >&2
  failed=$((failed + ${count:-1}))
}
median() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END { print (NR ? v[int((NR + 1) / 2)] : 0) }'; }

IFS=, read -r -a counts <<< "$connections"
for ((round = 1; round <= rounds; round++)); do
  for count in "${counts[@]}"; do
    for page in $pages; do
      measure lighttpd "$lighttpd_port" "$page" "$count" "$round"
      measure nginx "$nginx_port" "$page" "$count" "$round"
    done
  done
done

echo "mvfcgi ($workers threads) against php-fpm ($workers children), $rounds rounds of $seconds s, $(nproc) cores"
echo "the same page bytes from both: $same"
printf '%-9s %-9s %5s | %12s %12s | %s\n' server page conns "Morvane r/s" "php-fpm r/s" "x php-fpm"
for server in lighttpd nginx; do
  for page in $pages; do
    for count in "${counts[@]}"; do
      m=$(median <<< "${rps[$server $page $count morvane]}")
      p=$(median <<< "${rps[$server $page $count php]}")
      printf '%-9s %-9s %5s | %12s %12s | %s\n' "$server" "$page" "$count" "$m" "$p" \
        "$(awk -v m="$m" -v p="$p" 'BEGIN { printf "%.2f", (p > 0 ? m / p : 0) }')"
    done
  done
done
if [ "$failed" != 0 ]; then
  echo "$failed requests failed: the figures above do not stand for a sound run." >&2
  tail -n 5 "$work/php/errors.log" "${P}log/web/"*error* 2> /dev/null >&2 || true
  exit 1
fi
[ "$same" = yes ] || { echo "The pages differ: the figures above do not compare the same work." >&2; exit 1; }
