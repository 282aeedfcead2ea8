#!/usr/bin/env bash
# Lays out the demo's public sessions in an installation that demo/setup-demo.sh is setting up: the account
# "visitor" with a fresh random password, the public environment that logs in with it, the visitors' pages as
# public templates, and the pool's settings appended to the server environment. The pictures those pages
# show are opened to public sessions where demo/setup-demo.sh stores them.
#
#   setup-public.sh P
#
# P is the installation folder, ending in "/"; the gallery database must exist already. MORVANE_DEMO_VISITOR
# names the account (default visitor): gateways that share one database each have their own. With
# MORVANE_DEMO_JOIN=1 the visitors' templates are in the database already.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "Usage: $0 P" >&2
  exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
P=$1
sbin="${P}sbin"
mvdb() { "$sbin/mvdb" --db "${P}db/gallery.dbenv" "$@"; }

# Nobody types this password: it lives only in the account and in the registry's public environment.
password=$(head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n')
visitor=${MORVANE_DEMO_VISITOR:-visitor}
printf '%s\n' "$password" | mvdb user add "$visitor" > /dev/null
if [ "${MORVANE_DEMO_DATABASE:-sqlite}" = postgresql ]; then mvdb user grant "$visitor" read; fi

# The environment file holds the password only while it is imported.
env_file=$(mktemp "${P}demo/public.env.XXXXXX")
trap 'rm -f "$env_file"' EXIT
sed -e "s|@P@|$P|g" -e "s|@PASSWORD@|$password|g" -e "s|@VISITOR@|$visitor|g" "$here/public.env" > "$env_file"
"$sbin/mvimpenv" -f "$env_file" -r public -y > /dev/null

if [ "${MORVANE_DEMO_JOIN:-0}" != 1 ]; then
  mvdb template put tm/visit "$here/templates/visit.mustache" --public > /dev/null
  mvdb template put tm/visit-painting "$here/templates/visit-painting.mustache" --public > /dev/null
fi

sed "s|@P@|$P|g" "$here/server.env" >> "${P}lib/server.env"
