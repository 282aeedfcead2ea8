#!/usr/bin/env bash
# Inside the test container, after the package is installed: the quick start's site on the installed package
# (a database on SQLite with the accounts alice and visitor, three templates, the environments site and
# public, a pool of two public sessions), an environment whose first page is a file that the session copies
# into P/TEMP, the same site on the container's PostgreSQL over TCP, and Debian's lighttpd with the
# installation's configuration on port 80.
#   site.sh ALICE-PASSWORD
set -euo pipefail
ALICE_PASSWORD=$1
P=/opt/morvane
SITE=/srv/morvane-site
DATA=/var/lib/morvane/site
export MORVANE_REGISTRY=/var/lib/morvane/registry

mkdir -p "$SITE/htdocs" "$SITE/templates" "$DATA"
cat > "$DATA/site.dbenv" << 'EOT'
backend = sqlite
path = site.db
EOT
"$P/sbin/mvdb" --db "$DATA/site.dbenv" create
printf '%s\n' "$ALICE_PASSWORD" | "$P/sbin/mvdb" --db "$DATA/site.dbenv" user add alice
VISITOR_PASSWORD=$(head -c 18 /dev/urandom | base64)
printf '%s\n' "$VISITOR_PASSWORD" | "$P/sbin/mvdb" --db "$DATA/site.dbenv" user add visitor
"$P/sbin/mvdb" --db "$DATA/site.dbenv" object add Site::Note n1 'title=Opening hours' 'text=Every day from nine to five.'
cat > "$SITE/templates/home.mustache" << 'EOT'
<html><body><h1>Welcome, {{wit_username}}</h1>
{{#Site::Note}}<p>{{title}}</p>{{/Site::Note}}</body></html>
EOT
cat > "$SITE/templates/public.mustache" << 'EOT'
<html><body><h1>Notes for visitors</h1>
{{#Site::Note}}<p>{{title}}</p>{{/Site::Note}}</body></html>
EOT
"$P/sbin/mvdb" --db "$DATA/site.dbenv" template put site/home "$SITE/templates/home.mustache"
"$P/sbin/mvdb" --db "$DATA/site.dbenv" template put site/public "$SITE/templates/public.mustache" --public
chown -R morvane:morvane "$DATA"
echo '<html><body><form action="/cgi-bin/zdb-login.exe" method="post">WIT_userid</form></body></html>' \
  > "$SITE/htdocs/index.html"
echo '<html><body><h1>First page from a file</h1></body></html>' > "$SITE/first.html"

cat > "$SITE/site.env" << EOT
homepage = /cgi-bin/zdb-get.exe?WIT_template=site/home
logoutpage = /index.html
dbname = site
dbenvfile = $DATA/site.dbenv
acslog = $P/log/site-access.log
errorlog = $P/log/site-error.log
EOT
"$P/sbin/mvimpenv" -f "$SITE/site.env" -r site -y
sed "s|^homepage = .*|homepage = file://$SITE/first.html|" "$SITE/site.env" > "$SITE/copy.env"
"$P/sbin/mvimpenv" -f "$SITE/copy.env" -r copy -y
(umask 077 && cat > "$SITE/public.env" << EOT
dbname = site
dbenvfile = $DATA/site.dbenv
userid = visitor
passwd = $VISITOR_PASSWORD
acslog = $P/log/public-access.log
errorlog = $P/log/public-error.log
EOT
)
"$P/sbin/mvimpenv" -f "$SITE/public.env" -r public -y
rm "$SITE/public.env"
cat > "$P/lib/server.env" << EOT
maxconnection = 50
numberpublicsessions = 2
serverlog = $P/log/public-sessions.log
serverloglevel = 1
EOT

# The same site on PostgreSQL, reached over TCP on the container's loopback with a password. The container
# resolves no "localhost" (it has no /etc/hosts): the server listens on the loopback's address.
echo "listen_addresses = '127.0.0.1'" > /etc/postgresql/15/main/conf.d/loopback.conf
systemctl restart postgresql@15-main
PG_PASSWORD=$(head -c 18 /dev/urandom | base64)
runuser -u postgres -- psql -q -c "ALTER ROLE postgres PASSWORD '$PG_PASSWORD'"
(umask 077 && echo "127.0.0.1:5432:*:postgres:$PG_PASSWORD" > /root/.pgpass-site)
cat > "$DATA/pg.dbenv" << 'EOT'
backend = postgresql
conninfo = host=127.0.0.1 port=5432 dbname=mvsite
EOT
export PGUSER=postgres PGPASSFILE=/root/.pgpass-site
"$P/sbin/mvdb" --db "$DATA/pg.dbenv" create
printf '%s\n' "$ALICE_PASSWORD" | "$P/sbin/mvdb" --db "$DATA/pg.dbenv" user add alice
"$P/sbin/mvdb" --db "$DATA/pg.dbenv" user grant alice read
sed 's/Welcome/Welcome on PostgreSQL/' "$SITE/templates/home.mustache" > "$SITE/templates/pg-home.mustache"
"$P/sbin/mvdb" --db "$DATA/pg.dbenv" template put site/home "$SITE/templates/pg-home.mustache"
sed -e "s|^dbenvfile = .*|dbenvfile = $DATA/pg.dbenv|" -e 's|site-\(access\|error\)|pg-\1|' "$SITE/site.env" > "$SITE/pg.env"
"$P/sbin/mvimpenv" -f "$SITE/pg.env" -r pgsite -y
chown morvane:morvane "$DATA/pg.dbenv"

# Debian's lighttpd with the installation's configuration, the site's values filled in.
sed -e "s|^var\.site_root = .*|var.site_root = \"$SITE/htdocs\"|" \
  -e "s|^var\.morvane_registry = .*|var.morvane_registry = \"$MORVANE_REGISTRY\"|" \
  "$P/lib/lighttpd-site.conf" > /etc/lighttpd/lighttpd.conf
lighttpd -tt -f /etc/lighttpd/lighttpd.conf
systemctl restart lighttpd
