# shellcheck shell=bash
# PHP beside a running system of system.sh, the peer a site would pick instead: php-fpm from Debian with a
# pool of its own on a free port, serving bench/fastcgi's pages (the demo's menu page and a multimedia
# object, from the system's own SQLite file) under /bench/ of the installation's site. Meant to be sourced
# after system.sh, measure.sh and ports.sh, once the system runs:
#
#   mv_php_start CHILDREN          # php-fpm with that many children; sets MV_PHP_PORT and MV_PHP_PID
#   mv_php_pool_conf FOLDER PORT CHILDREN ACCOUNT GROUP DB
#                                  # FOLDER/php-fpm.conf: a pool of CHILDREN as ACCOUNT:GROUP on PORT
#                                  # whose pages read DB, with its sessions and errors.log in FOLDER
#   mv_php_port                    # claims MV_PHP_PORT, before the system starts when lighttpd routes to it
#   mv_php_lighttpd_conf           # the lines that route /bench/*.php of a lighttpd to it, once the port is
#                                  # claimed: MV_LIGHTTPD_EXTRA="$(mv_php_lighttpd_conf)"
#   mv_php_apache                  # routes /bench/*.php of the system's Apache through mod_proxy_fcgi
#   mv_php_login_sessions N FILE [SITE]  # N PHP sessions through SITE (default MV_URL), one Cookie
#                                        # header value a line in FILE
#   mv_php_add_media SIZE_KB OID   # a multimedia object of text/plain for both to serve, which ends with
#                                  # "the end of the bench object"
#
# php-fpm's children (named "php-fpm8.2", as their master) count in mv_cpu_ticks as processes of the
# installation: the master's command line names its configuration, which lies in it. mv_system_stop
# leaves php-fpm to mv_php_stop (the caller's exit trap).

MV_PHP_PID=
MV_PHP_PORT=
MV_PHP_PAGES="$(cd "$(dirname "${BASH_SOURCE[0]}")/../fastcgi" && pwd)"

mv_php_start() {
  local children=$1 php_fpm account group
  php_fpm=$(command -v php-fpm8.2 || ls /usr/sbin/php-fpm8.2 2> /dev/null || true)
  [ -n "$php_fpm" ] || mv_fail "php-fpm8.2 is missing (scripts/install-deps.sh installs it)"
  mv_php_port
  # The account of the connection servers, which reads the SQLite file as they do (in WAL mode a reader
  # writes its shared-memory file too).
  account=$(id -un)
  group=$(id -gn)
  mkdir -p "${MV_P}htdocs/bench"
  cp "$MV_PHP_PAGES/menu.php" "$MV_PHP_PAGES/login.php" "$MV_PHP_PAGES/media.php" "${MV_P}htdocs/bench/"
  mv_php_pool_conf "${MV_P}php" "$MV_PHP_PORT" "$children" "$account" "$group" "${MV_P}db/gallery.db"
  "$php_fpm" -F -y "${MV_P}php/php-fpm.conf" -R > "${MV_P}php/out.log" 2>&1 &
  MV_PHP_PID=$!
}

mv_php_pool_conf() {
  local folder=$1 port=$2 children=$3 account=$4 group=$5 db=$6
  mkdir -p "$folder/sessions"
  chown "$account:$group" "$folder/sessions"
  cat > "$folder/php-fpm.conf" << EOT
[global]
pid = $folder/php-fpm.pid
error_log = $folder/php-fpm.log
daemonize = no
[bench]
user = $account
group = $group
listen = 127.0.0.1:$port
pm = static
pm.max_children = $children
env[MORVANE_BENCH_DB] = $db
php_admin_value[session.save_path] = $folder/sessions
php_admin_value[error_log] = $folder/errors.log
php_admin_flag[log_errors] = on
EOT
}

# The port php-fpm listens on, claimed once.
mv_php_port() {
  [ -n "$MV_PHP_PORT" ] && return 0
  mv_claim_port
  MV_PHP_PORT=$MV_PORT
}

mv_php_stop() {
  [ -n "$MV_PHP_PID" ] || return 0
  kill -TERM "$MV_PHP_PID" 2> /dev/null || true
  wait "$MV_PHP_PID" 2> /dev/null || true
  MV_PHP_PID=
}

mv_php_lighttpd_conf() {
  cat << EOT
server.modules += ( "mod_fastcgi" )
\$HTTP["url"] =~ "^/bench/.*\\.php\$" {
  fastcgi.server = ( ".php" => (( "host" => "127.0.0.1", "port" => $MV_PHP_PORT, "check-local" => "disable" )) )
}
EOT
}

# Waits until path answers through port with text in its body; fails after 30 s.
mv_php_wait() {
  local port=$1 path=$2 text=$3 attempt
  for attempt in $(seq 300); do
    curl -fs "http://127.0.0.1:$port$path" 2> /dev/null | grep -qF "$text" && return 0
    sleep 0.1
  done
  curl -s -i "http://127.0.0.1:$port$path" | head -n 20 >&2 || true
  tail -n 5 "${MV_P}php/php-fpm.log" "${MV_P}php/errors.log" "${MV_P}log/web/"*error* >&2 2> /dev/null || true
  mv_fail "http://127.0.0.1:$port$path did not answer with \"$text\""
}

# Apache's rules for PHP, as Debian's php8.2-fpm configuration writes them (a handler of mod_proxy_fcgi for
# the .php files), added to the running httpd by a graceful restart.
mv_php_apache() {
  local modules
  modules="$(apxs -q LIBEXECDIR 2> /dev/null || echo /usr/lib/apache2/modules)"
  cat > "${MV_P}apache/php.conf" << EOT
<IfModule !proxy_module>
  LoadModule proxy_module "$modules/mod_proxy.so"
</IfModule>
<IfModule !proxy_fcgi_module>
  LoadModule proxy_fcgi_module "$modules/mod_proxy_fcgi.so"
</IfModule>
<Directory "${MV_P}htdocs/bench">
  <FilesMatch "\\.php\$">
    SetHandler "proxy:fcgi://127.0.0.1:$MV_PHP_PORT"
  </FilesMatch>
</Directory>
EOT
  echo "Include \"${MV_P}apache/php.conf\"" >> "${MV_P}apache/httpd.conf"
  kill -USR1 "$(cat "${MV_P}apache/run/httpd.pid")"
  mv_php_wait "$MV_APACHE_PORT" /bench/menu.php "The gallery"
}

mv_php_login_sessions() {
  local count=$1 file=$2 site=${3:-$MV_URL} i
  : > "$file"
  for ((i = 0; i < count; i++)); do
    curl -fs -D - -o /dev/null "$site/bench/login.php" |
      awk -F'[: ;]+' '/^Set-Cookie/ { print $2 }' >> "$file"
  done
  [ "$(grep -c = "$file")" -eq "$count" ] || mv_fail "the PHP logins did not all give a session"
}

mv_php_add_media() {
  local size_kb=$1 oid=$2 file="$MV_WORK/media.txt" class id
  class=${oid%::*}
  id=${oid##*::}
  # Lines of 64 bytes, the last one a text the loads look for.
  awk -v n="$size_kb" 'BEGIN {
    for (i = 1; i < n * 16; i++) printf "%-63s\n", "line " i " of the bench object"
    printf "%-63s\n", "the end of the bench object"
  }' > "$file"
  "${MV_P}sbin/mvdb" --db "${MV_P}db/gallery.dbenv" media add "$class" "$id" "$file" --type text/plain \
    > /dev/null || mv_fail "the media object $oid could not be added"
}
