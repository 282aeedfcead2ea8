#!/usr/bin/env bash
# Installs what is missing, builds Morvane, installs it into demo-run/ with the demo gallery, and starts the
# dispatcher morvaned and lighttpd (or Apache httpd) on 127.0.0.1. Ctrl-C stops both, and with them every
# connection server.
#
# MORVANE_DEMO_PORT chooses the web server's port (8080); MORVANE_DEMO_DISPATCHER_PORT and
# MORVANE_DEMO_PUBLIC_PORT the ports of the services "morvane" (9999) and "morvanep" (8876).
# MORVANE_DEMO_SERVER=apache serves the same demo through Apache httpd instead, with the plug-in mvnsapi
# inside it and the demo's pages linking to it (/Morvane/); httpd's children run as www-data.
# MORVANE_DEMO_SERVER=nginx serves it through nginx and the FastCGI front end mvfcgi, which runs beside it as
# www-data when this script runs as root; MORVANE_DEMO_SERVER=lighttpd-fastcgi through lighttpd and mvfcgi,
# which lighttpd starts.
#
# MORVANE_DEMO_DATABASE=postgresql keeps the gallery in PostgreSQL instead of SQLite: a server of the demo's
# own, made afresh in demo-run/pgdata and listening on 127.0.0.1, port MORVANE_DEMO_PG_PORT (5433), with SCRAM
# authentication; it runs as the account postgres when this script runs as root.
set -euo pipefail
cd "$(dirname "$0")/.."

server=${MORVANE_DEMO_SERVER:-lighttpd}
case "$server" in
  lighttpd | lighttpd-fastcgi | nginx | apache) ;;
  *)
    echo "MORVANE_DEMO_SERVER is lighttpd, lighttpd-fastcgi, nginx or apache, not \"$server\"" >&2
    exit 2
    ;;
esac

web_port=${MORVANE_DEMO_PORT:-8080}
database=${MORVANE_DEMO_DATABASE:-sqlite}
pg_port=${MORVANE_DEMO_PG_PORT:-5433}
case "$database" in
  sqlite | postgresql) ;;
  *)
    echo "MORVANE_DEMO_DATABASE is \"$database\"; it may be sqlite or postgresql." >&2
    exit 2
    ;;
esac
dispatcher_port=${MORVANE_DEMO_DISPATCHER_PORT:-9999}
public_port=${MORVANE_DEMO_PUBLIC_PORT:-8876}

bash scripts/install-deps.sh
cmake --preset default > /dev/null
cmake --build --preset default -j "$(nproc)"

P="$PWD/demo-run"
mkdir -p "$P"
cmake --install build --prefix "$P" > /dev/null
export MORVANE_REGISTRY="$P/registry"
export MORVANE_EVENTLOG="$P/log/events.log"
if [ "$server" = apache ]; then
  export MORVANE_DEMO_LINKS=plugin
fi

dispatcher=
web=
fastcgi=
pg=
stop() {
  trap - INT TERM EXIT
  # The dispatcher ends its connection servers itself when it is told to stop; the database goes last.
  [ -n "$web" ] && kill -TERM "$web" 2> /dev/null || true
  [ -n "$fastcgi" ] && kill -TERM "$fastcgi" 2> /dev/null || true
  [ -n "$dispatcher" ] && kill -TERM "$dispatcher" 2> /dev/null || true
  wait $web $fastcgi $dispatcher 2> /dev/null || true
  [ -n "$pg" ] && kill -INT "$pg" 2> /dev/null || true
  wait 2> /dev/null || true
  echo
  echo "The demo has stopped."
}
trap 'stop; exit 0' INT TERM HUP
trap stop EXIT

if [ "$database" = postgresql ]; then
  pg_bin=/usr/lib/postgresql/15/bin
  [ -x "$pg_bin/postgres" ] || { echo "PostgreSQL 15 is missing ($pg_bin)." >&2; exit 1; }
  # PostgreSQL refuses to run as root. setpriv runs it in this process, so that its process id is the
  # server's own and the stop signal reaches it.
  as_pg=()
  [ "$(id -u)" = 0 ] && as_pg=(setpriv --reuid=postgres --regid=postgres --init-groups)
  rm -rf "$P/pgdata" "$P/pg"
  mkdir -p "$P/pg"
  # The administrator's password lives only in this file, readable by the server's account alone.
  head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n' > "$P/pg/admin-password"
  chmod 600 "$P/pg/admin-password"
  [ "$(id -u)" = 0 ] && chown -R postgres: "$P/pg"
  "${as_pg[@]}" "$pg_bin/initdb" -D "$P/pg/data" -U postgres --pwfile="$P/pg/admin-password" \
    -A scram-sha-256 -E SQL_ASCII --locale=C --no-instructions > "$P/log/initdb.log"
  setsid "${as_pg[@]}" "$pg_bin/postgres" -D "$P/pg/data" -p "$pg_port" -c listen_addresses=127.0.0.1 \
    -c unix_socket_directories="$P/pg" >> "$P/log/postgresql.log" 2>&1 &
  pg=$!
  for _ in $(seq 100); do
    "$pg_bin/pg_isready" -q -h 127.0.0.1 -p "$pg_port" && break
    if ! kill -0 "$pg" 2> /dev/null; then
      echo "PostgreSQL did not start: see $P/log/postgresql.log (is port $pg_port taken? choose another" \
        "with MORVANE_DEMO_PG_PORT)" >&2
      exit 1
    fi
    sleep 0.1
  done
  # Only the setup works as the administrator; the servers log in with each user's own account.
  PGUSER=postgres PGPASSWORD="$(cat "$P/pg/admin-password")" MORVANE_DEMO_DATABASE=postgresql \
    MORVANE_DEMO_CONNINFO="host=127.0.0.1 port=$pg_port dbname=gallery" \
    bash demo/setup-demo.sh "$P" "$web_port" "$dispatcher_port" "$public_port"
else
  bash demo/setup-demo.sh "$P" "$web_port" "$dispatcher_port" "$public_port"
fi

# Both run in sessions of their own, so that Ctrl-C reaches this script alone, which then stops them in
# order: the web server first, so that no new request meets a dispatcher that is going.
# What the servers create (logs, page copies in TEMP) is for their own account and group alone; the web
# server's group reads the page copies through TEMP's group.
umask 027
setsid "$P/sbin/morvaned" >> "$P/log/morvaned.out" 2>&1 &
dispatcher=$!
if [ "$server" = apache ]; then
  setsid apache2 -f "$P/apache/httpd.conf" -DFOREGROUND &
  web_log="$P/log/web/apache-error.log"
elif [ "$server" = nginx ]; then
  # The FastCGI front end as the web server's account, whose nginx workers reach its socket.
  as_web=()
  [ "$(id -u)" = 0 ] && as_web=(setpriv --reuid=www-data --regid=www-data --init-groups)
  setsid "${as_web[@]}" "$P/sbin/mvfcgi" --socket "$P/run/fcgi/mvfcgi.sock" >> "$P/log/web/mvfcgi.out" 2>&1 &
  fastcgi=$!
  setsid nginx -p "$P/nginx" -c nginx.conf -e "$P/log/web/nginx-error.log" &
  web_log="$P/log/web/nginx-error.log"
elif [ "$server" = lighttpd-fastcgi ]; then
  setsid lighttpd -D -f "$P/lighttpd-fastcgi.conf" &
  web_log="$P/log/web/lighttpd-error.log"
else
  setsid lighttpd -D -f "$P/lighttpd.conf" &
  web_log="$P/log/web/lighttpd-error.log"
fi
web=$!

# The dispatcher is ready once it has made its termination event; the web server once it answers.
ready=0
for _ in $(seq 100); do
  if ! kill -0 "$dispatcher" 2> /dev/null; then
    echo "morvaned did not start: $(tail -n 1 "$P/log/morvaned.out")" >&2
    echo "(is port $dispatcher_port or $public_port taken? choose others with MORVANE_DEMO_DISPATCHER_PORT" \
      "and MORVANE_DEMO_PUBLIC_PORT)" >&2
    exit 1
  fi
  if ! kill -0 "$web" 2> /dev/null; then
    echo "$server did not start: see $web_log" >&2
    echo "(is port $web_port taken? choose another with MORVANE_DEMO_PORT)" >&2
    exit 1
  fi
  if [ -n "$fastcgi" ] && ! kill -0 "$fastcgi" 2> /dev/null; then
    echo "mvfcgi did not start: see $P/log/web/mvfcgi.out" >&2
    exit 1
  fi
  if [ -e "/dev/shm/sem.Morvane_$dispatcher" ] && curl -fs -o /dev/null "http://127.0.0.1:$web_port/" &&
    { [ -z "$fastcgi" ] || [ -S "$P/run/fcgi/mvfcgi.sock" ]; }; then
    ready=1
    break
  fi
  sleep 0.1
done
if [ "$ready" != 1 ]; then
  echo "The demo did not come up; see the logs in $P/log." >&2
  exit 1
fi

cat << EOT

The Morvane demo runs at http://127.0.0.1:$web_port/ (served by $server, gallery database on $database)
Log in as "demo" with the password "demo".
Logs and the event log are in $P/log. Press Ctrl-C to stop.
EOT

# Until Ctrl-C, or until one of them ends by itself.
wait -n "$dispatcher" "$web" $fastcgi || true
echo "A server of the demo has ended by itself; see the logs in $P/log." >&2
exit 1
