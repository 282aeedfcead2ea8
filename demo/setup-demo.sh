#!/usr/bin/env bash
# Lays the demo out in an installation made with "cmake --install": the product key's "LOCATION", the ports of
# the two services, the server environment, the demo environments, the gallery database with its accounts,
# templates, objects and pictures, the web pages, and a lighttpd configuration that serves them.
#
#   setup-demo.sh P WEB_PORT DISPATCHER_PORT PUBLIC_PORT
#
# P is the installation folder. The registry is the folder $MORVANE_REGISTRY, which must be set (the demo
# never writes into the system's registry); $MORVANE_EVENTLOG, when set, is handed to the CGI programs too.
# Running it again starts the demo database afresh.
#
# The gallery database is a SQLite file below P, or with MORVANE_DEMO_DATABASE=postgresql the PostgreSQL
# database that MORVANE_DEMO_CONNINFO names (libpq's keyword form, without user or password; the database must
# not hold a Morvane database yet). mvdb then works as the administrator libpq finds by itself: PGUSER, and
# PGPASSWORD or the password file. With MORVANE_DEMO_JOIN=1 the installation is a further gateway over a
# gallery database that another one made: its content is left as it is.
#
# Beside lighttpd.conf it writes lighttpd-fastcgi.conf (the same site with the FastCGI front end mvfcgi, which
# lighttpd starts), P/nginx/nginx.conf (the same site in nginx, whose mvfcgi is started apart:
# P/sbin/mvfcgi --socket P/run/fcgi/mvfcgi.sock, as the web server's account) and P/apache/httpd.conf, the
# same site served by Apache httpd with the plug-in,
# on the port $MORVANE_DEMO_APACHE_PORT (default WEB_PORT) and as the web server's account. MORVANE_DEMO_LINKS=plugin makes the demo's pages and templates link to the plug-in
# (/Morvane/) instead of the CGI programs (/cgi-bin/).
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "Usage: $0 P WEB_PORT DISPATCHER_PORT PUBLIC_PORT" >&2
  exit 2
fi
if [ -z "${MORVANE_REGISTRY:-}" ]; then
  echo "$0: set MORVANE_REGISTRY to the demo's own registry folder" >&2
  exit 2
fi

demo="$(cd "$(dirname "$0")" && pwd)"
P="$(cd "$1" && pwd)/"
case "${MORVANE_DEMO_LINKS:-cgi}" in
  cgi) ;;
  plugin)
    # A site moves to the plug-in by changing its links: the demo does it on a copy of itself.
    copy="$(mktemp -d)"
    trap 'rm -rf "$copy"' EXIT
    cp -r "$demo/." "$copy/"
    grep -rlZ '/cgi-bin/' "$copy" | xargs -0 sed -i 's|/cgi-bin/|/Morvane/|g'
    demo=$copy
    ;;
  *)
    echo "$0: MORVANE_DEMO_LINKS is cgi or plugin, not \"$MORVANE_DEMO_LINKS\"" >&2
    exit 2
    ;;
esac
web_port=$2
dispatcher_port=$3
public_port=$4

# The servers read a registry value only up to its first blank, and the environments hold paths below P.
case "$P" in
  *[[:space:]]*)
    echo "$0: the installation folder \"$P\" holds a blank; the servers would read its paths cut short." >&2
    echo "Choose a folder without blanks (or a link to this one under such a name)." >&2
    exit 1
    ;;
esac

sbin="${P}sbin"
"$sbin/mvproductkey" "$P"

mkdir -p "${P}log/web" "${P}TEMP" "${P}run/pipe" "${P}run/fcgi" "${P}db" "${P}demo" "${P}htdocs"

# The web server runs as an account of its own, never as root: started by root, lighttpd changes to it, and
# so do the CGI programs it starts. That account may reach the sessions' pipes in run/ and write TEMP for the
# io program, and nothing else of the installation's own: TEMP keeps each account's files from the other
# (sticky) and gives the servers' page copies to the web server's group (setgid); of log/ it may only pass
# through to log/web/, where it writes its own logs (lighttpd opens them after it has changed account).
# MORVANE_WEB_ACCOUNT names the account (www-data); run as another user, the demo's web server runs as that
# user, who owns everything already.
web_account=
if [ "$(id -u)" = 0 ]; then
  web_account=${MORVANE_WEB_ACCOUNT:-www-data}
  if ! id "$web_account" > /dev/null 2>&1; then
    echo "$0: the web server's account \"$web_account\" does not exist; create it or name another one with" \
      "MORVANE_WEB_ACCOUNT" >&2
    exit 1
  fi
  web_group=$(id -gn "$web_account")
  chown root:"$web_group" "${P}run" "${P}run/pipe" "${P}TEMP"
  chmod 0750 "${P}run" "${P}run/pipe"
  chmod 0700 "${P}run/fcgi"
  chmod 3770 "${P}TEMP"
  chown root:"$web_group" "${P}log"
  chmod 0710 "${P}log"
  chown "$web_account":"$web_group" "${P}log/web"
  chmod 0750 "${P}log/web"
  # The FastCGI front end runs as the web server's account and keeps its socket in a folder of its own.
  chown "$web_account":"$web_group" "${P}run/fcgi"
  if ! runuser -u "$web_account" -- test -x "${P}cgi-bin/zdb-login.exe"; then
    echo "$0: the web server's account \"$web_account\" cannot reach ${P}cgi-bin; every folder above the" \
      "installation must let it pass (chmod o+x)" >&2
    exit 1
  fi
fi

printf 'morvane\t%s/tcp\nmorvanep\t%s/tcp\n' "$dispatcher_port" "$public_port" > "${P}lib/services"
cp "$demo/environments/server.env" "${P}lib/server.env"

# The environments name files below P; @P@ in them stands for it.
for env in demo demofile; do
  sed "s|@P@|$P|g" "$demo/environments/$env.env" > "${P}demo/$env.env"
  "$sbin/mvimpenv" -f "${P}demo/$env.env" -r "$env" -y > /dev/null
done
cp "$demo/pages/welcome.html" "${P}demo/welcome.html"

# The gallery database.
db="${P}db/gallery.dbenv"
case "${MORVANE_DEMO_DATABASE:-sqlite}" in
  sqlite)
    rm -f "${P}db/gallery.db" "${P}db/gallery.db-wal" "${P}db/gallery.db-shm"
    cp "$demo/database/gallery.dbenv" "$db"
    ;;
  postgresql)
    if [ -z "${MORVANE_DEMO_CONNINFO:-}" ]; then
      echo "$0: MORVANE_DEMO_DATABASE=postgresql needs MORVANE_DEMO_CONNINFO, the gallery database's conninfo" >&2
      exit 2
    fi
    printf '# The demo gallery'"'"'s database.\nbackend = postgresql\nconninfo = %s\n' "$MORVANE_DEMO_CONNINFO" > "$db"
    ;;
  *)
    echo "$0: MORVANE_DEMO_DATABASE is \"$MORVANE_DEMO_DATABASE\"; it may be sqlite or postgresql" >&2
    exit 2
    ;;
esac
mvdb() { "$sbin/mvdb" --db "$db" "$@"; }
# On PostgreSQL an account may read only what it has been granted; every account of the demo reads.
add_reader() {
  printf '%s\n' "$2" | mvdb user add "$1" > /dev/null
  if [ "${MORVANE_DEMO_DATABASE:-sqlite}" = postgresql ]; then mvdb user grant "$1" read; fi
}
if [ "${MORVANE_DEMO_JOIN:-0}" != 1 ]; then
  mvdb create > /dev/null
  add_reader demo demo
  add_reader curator curator
  mvdb template put tm/menu "$demo/database/templates/menu.mustache" --public > /dev/null
  mvdb template put tm/painting "$demo/database/templates/painting.mustache" --public > /dev/null
  media="$demo/database/media"
  # The paintings' pictures are open to visitors (the public pages show them); the sign and the curator's
  # notes are for logged-in users only.
  mvdb media add Gallery::Picture dunes "$media/dunes.svg" --type image/svg+xml --public > /dev/null
  mvdb media add Gallery::Picture composition "$media/composition.svg" --type image/svg+xml --public > /dev/null
  mvdb media add Gallery::Picture harbour "$media/harbour.svg" --type image/svg+xml --public > /dev/null
  mvdb media add Gallery::Image logo "$media/logo.png" --type image/png title=Sign > /dev/null
  mvdb media add Gallery::Document notes "$media/notes.txt" --type text/plain > /dev/null
  mvdb object add Gallery::Painting p1 'title=Sunrise over the Dunes' 'artist=Ada Lindqvist' year=1921 \
    picture=Gallery::Picture::dunes 'text=Warm sand, a low sun and the first wind of the morning.' > /dev/null
  mvdb object add Gallery::Painting p2 'title=Composition in Blue, Yellow and Red' 'artist=Piet Maren' \
    year=1930 picture=Gallery::Picture::composition \
    'text=Four fields of colour held apart by white and black.' > /dev/null
  mvdb object add Gallery::Painting p3 'title=Harbour at Night' 'artist=Jonas Ekberg' year=1898 \
    picture=Gallery::Picture::harbour 'text=A boat comes home under a pale moon; two windows are still lit.' \
    > /dev/null
fi

# Visitors who do not log in: the public environment, its account, the visitors' pages and the pool's size.
bash "$demo/public/setup-public.sh" "$P"

cp "$demo/htdocs/"* "${P}htdocs/"

# The web server: the installation's own whole lighttpd configuration, with the demo's values in its first
# block: the demo's pages as the document root, only this machine's loopback address, its own logs, registry
# and event log.
site_value() { printf 's|^var\\.%s = .*|var.%s = %s|\n' "$1" "$1" "$2"; }
{
  site_value site_address '"127.0.0.1"'
  site_value site_port "$web_port"
  site_value site_root "\"${P}htdocs\""
  site_value site_logs "\"${P}log/web\""
  if [ -n "$web_account" ]; then
    site_value site_account "\"$web_account\""
    site_value site_group "\"$web_group\""
  fi
  site_value morvane_registry "\"$MORVANE_REGISTRY\""
  site_value morvane_eventlog "\"${MORVANE_EVENTLOG:-}\""
} > "${P}lighttpd.sed"
sed -f "${P}lighttpd.sed" "${P}lib/lighttpd-site.conf" > "${P}lighttpd.conf"
site_value morvane_front_end '"lighttpd-fastcgi"' >> "${P}lighttpd.sed"
sed -f "${P}lighttpd.sed" "${P}lib/lighttpd-site.conf" > "${P}lighttpd-fastcgi.conf"
rm "${P}lighttpd.sed"

# The same site in nginx: the installation's server block with the demo's values, in a configuration of
# its own (nginx -p P/nginx -c nginx.conf, in the foreground).
mkdir -p "${P}nginx/tmp"
sed -e "s|^    listen 80;|    listen 127.0.0.1:$web_port;|" \
  -e "s|^    root /var/www/html;|    root ${P}htdocs;|" \
  "${P}lib/morvane-nginx.conf" > "${P}nginx/morvane.conf"
{
  echo "# The demo's nginx, written by demo/setup-demo.sh: start it with nginx -p ${P}nginx -c nginx.conf."
  echo "daemon off;"
  echo "worker_processes 2;"
  if [ -n "$web_account" ]; then echo "user $web_account $web_group;"; fi
  echo "pid ${P}nginx/nginx.pid;"
  echo "error_log ${P}log/web/nginx-error.log;"
  echo "events { worker_connections 1024; }"
  echo "http {"
  echo "  access_log off;"
  for temp in client_body fastcgi proxy uwsgi scgi; do echo "  ${temp}_temp_path ${P}nginx/tmp/$temp;"; done
  echo "  types { text/html html; text/css css; text/javascript js; text/plain txt; image/png png;"
  echo "          image/jpeg jpg; image/svg+xml svg; image/vnd.microsoft.icon ico; }"
  echo "  charset_types text/plain;"
  echo "  include ${P}nginx/morvane.conf;"
  echo "}"
} > "${P}nginx/nginx.conf"

# The same site in Apache httpd, with the plug-in under /Morvane/ and the CGI programs under /cgi-bin/.
apache_port=${MORVANE_DEMO_APACHE_PORT:-$web_port}
apache_modules="$(apxs -q LIBEXECDIR 2> /dev/null || echo /usr/lib/apache2/modules)"
mkdir -p "${P}apache/run"
{
  echo "# The demo's Apache httpd, written by demo/setup-demo.sh: start it with apache2 -f this file."
  echo "ServerRoot \"${P}apache\""
  echo "DefaultRuntimeDir \"${P}apache/run\""
  echo "PidFile \"${P}apache/run/httpd.pid\""
  echo "<IfModule !mpm_event_module>"
  echo "  LoadModule mpm_event_module \"$apache_modules/mod_mpm_event.so\""
  echo "</IfModule>"
  echo "StartServers 2"
  echo "ThreadsPerChild 64"
  echo "MaxRequestWorkers 256"
  # The same account as lighttpd's; httpd changes to it after it has opened its port and its error log.
  if [ -n "$web_account" ]; then
    echo "User $web_account"
    echo "Group $web_group"
  fi
  echo "Listen 127.0.0.1:$apache_port"
  echo "ServerName 127.0.0.1"
  echo "ErrorLog \"${P}log/web/apache-error.log\""
  echo "LogLevel warn"
  for module in mime dir env; do
    echo "<IfModule !${module}_module>"
    echo "  LoadModule ${module}_module \"$apache_modules/mod_$module.so\""
    echo "</IfModule>"
  done
  echo "TypesConfig /etc/mime.types"
  echo "AddType \"text/html; charset=utf-8\" .html"
  echo "DocumentRoot \"${P}htdocs\""
  echo "<Directory \"${P}htdocs\">"
  echo "  Require all granted"
  echo "</Directory>"
  echo "DirectoryIndex index.html"
  # The plug-in reads httpd's own environment; the CGI programs get these passed on.
  printf 'PassEnv MORVANE_REGISTRY'
  if [ -n "${MORVANE_EVENTLOG:-}" ]; then printf ' MORVANE_EVENTLOG'; fi
  echo
  echo "Include \"${P}lib/morvane-apache.conf\""
} > "${P}apache/httpd.conf"
