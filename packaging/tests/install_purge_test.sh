#!/usr/bin/env bash
# The package on this machine, as root: dpkg installs it (the service account, the folders it owns, the
# product key, the unit), and purging it runs the uninstaller first and leaves nothing behind. The
# uninstaller meets a stand-in for systemd's manager on a private bus, since systemd is not this machine's
# init. The test installs into the real /opt/morvane, so it takes a machine-wide lock, and it skips (status
# 77) when it is not root or when anything of an installation is already there.
#   install_purge_test.sh DEB BUILD-DIR SOURCE-DIR VERSION
set -euo pipefail
deb=$1 build=$2 source=$3 version=$4

P=/opt/morvane
REGISTRY=/var/lib/morvane
KEY='Software\Halvard Systems International, Inc. & TESSARO LIMITED\Morvane\1.1'
PACKAGE_PATHS=("$P" "$REGISTRY" /usr/share/doc/morvane /usr/share/lintian/overrides/morvane
  /etc/systemd/system/morvane.service /etc/systemd/system/multi-user.target.wants/morvane.service)

skip() {
  echo "SKIPPED: $*"
  exit 77
}
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

[ "$(id -u)" = 0 ] || skip "installing a package needs root"
# One package test on the machine at a time, whichever worktree or build it comes from.
mkdir -p /run/lock
exec 9> /run/lock/morvane-package-test.lock
flock -w 600 9 || fail "another package test has held /run/lock/morvane-package-test.lock for 10 minutes"
dpkg-query -W -f='${db:Status-Status}' morvane 2> /dev/null | grep -qv '^not-installed$' &&
  skip "the package morvane is installed on this machine; the test will not touch it"
for path in "${PACKAGE_PATHS[@]}"; do
  [ -e "$path" ] && skip "$path exists: this machine has an installation the test must not touch"
done
getent passwd morvane > /dev/null && skip "the account morvane exists on this machine"
getent group morvane > /dev/null && skip "the group morvane exists on this machine"

work=$(mktemp -d /tmp/mvdXXXXXX)
pids=()
cleanup() {
  local status=$?
  # Nothing of the package may outlive the test, whatever failed.
  if dpkg-query -W morvane > /dev/null 2>&1; then
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/none" dpkg --purge morvane > /dev/null 2>&1 || true
  fi
  rm -rf "${PACKAGE_PATHS[@]}"
  getent passwd morvane > /dev/null && userdel morvane
  getent group morvane > /dev/null && groupdel morvane
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2> /dev/null || true; done
  rm -rf "$work"
  exit $status
}
trap cleanup EXIT

# dpkg refuses while another engineer's apt holds its lock: wait for it.
dpkg_waiting() {
  local tries=0
  while ! dpkg "$@" > "$work/dpkg.out" 2>&1; do
    if grep -q 'lock' "$work/dpkg.out" && [ $tries -lt 120 ]; then
      tries=$((tries + 1))
      sleep 2
      continue
    fi
    cat "$work/dpkg.out" >&2
    return 1
  done
}

# The stand-in for systemd's manager, its bus the system bus of everything below.
sed "s|@SOCKET@|$work/bus|" "$source/tools/uninstsvc/tests/standin-bus.conf.in" > "$work/bus.conf"
dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=1 > "$work/bus.address" 2> /dev/null &
pids+=($!)
disown
for _ in $(seq 200); do [ -s "$work/bus.address" ] && break; sleep 0.05; done
export DBUS_SYSTEM_BUS_ADDRESS
DBUS_SYSTEM_BUS_ADDRESS=$(head -n 1 "$work/bus.address")
[ -n "$DBUS_SYSTEM_BUS_ADDRESS" ] || fail "the private bus did not start"
mkfifo "$work/standin.ready"
"$build/tools/uninstsvc/tests/systemd_standin" running "$work/calls" > "$work/standin.ready" &
pids+=($!)
disown
read -r -t 20 ready < "$work/standin.ready" || true
[ "${ready:-}" = ready ] || fail "the stand-in for systemd did not start"

# Installing.
dpkg_waiting --install "$deb" || fail "dpkg --install failed"
[ "$(dpkg-query -W -f='${db:Status-Status} ${Version}' morvane)" = "installed $version" ] ||
  fail "morvane $version is not installed"

account=$(getent passwd morvane) || fail "no account morvane"
IFS=: read -r _ _ uid gid _ home shell <<< "$account"
[ "$uid" -lt 1000 ] || fail "morvane is not a system account: uid $uid"
[ "$home" = /nonexistent ] && [ "$shell" = /usr/sbin/nologin ] || fail "morvane has home $home and shell $shell"
[ "$(getent group morvane | cut -d: -f3)" = "$gid" ] || fail "morvane's group is not the group morvane"

[ "$(stat -c %U:%G "$P/log")" = morvane:morvane ] || fail "$P/log belongs to $(stat -c %U:%G "$P/log")"
# The registry is the administrators', read by the servers' group, as docs/security.md says.
while IFS= read -r entry; do
  case $entry in
    *" directory "*) want=root:morvane:750 ;;
    *) want=root:morvane:640 ;;
  esac
  [ "${entry%% *}" = "$want" ] || fail "in the registry: $entry, not $want"
done < <(find "$REGISTRY" -printf '%u:%g:%m %y %p\n' | sed 's/ d / directory /')
if runuser -u morvane -- touch "$REGISTRY/registry/written" 2> /dev/null; then fail "morvane can write the registry"; fi
if runuser -u www-data -- ls "$REGISTRY" > /dev/null 2>&1; then fail "www-data can list $REGISTRY"; fi
# The web server's account gets what its CGI programs need and no more.
for folder in "$P/TEMP:3770" "$P/run:750" "$P/run/pipe:750"; do
  path=${folder%:*}
  [ "$(stat -c %U:%G:%a "$path")" = "morvane:www-data:${folder##*:}" ] ||
    fail "$path is $(stat -c %U:%G:%a "$path")"
done
[ "$(stat -c %U:%G:%a "$P/run/fcgi")" = www-data:www-data:700 ] ||
  fail "$P/run/fcgi is $(stat -c %U:%G:%a "$P/run/fcgi")"
[ "$(stat -c %a "$P/log")" = 750 ] || fail "$P/log has the mode $(stat -c %a "$P/log")"
runuser -u www-data -- touch "$P/TEMP/written" || fail "www-data cannot write $P/TEMP"
if runuser -u www-data -- ls "$P/log" > /dev/null 2>&1; then fail "www-data can list $P/log"; fi
for folder in "$P" "$P/sbin" "$P/lib" "$P/lib/systemd" "$P/cgi-bin" "$P/doc"; do
  [ "$(stat -c %U "$folder")" = root ] || fail "$folder belongs to $(stat -c %U "$folder")"
done
# What the service account may write, and what not.
runuser -u morvane -- touch "$P/log/written" || fail "morvane cannot write $P/log"
if runuser -u morvane -- touch "$P/lib/written" 2> /dev/null; then fail "morvane can write $P/lib"; fi

# The product key, as the service account reads it.
for pair in "LOCATION=$P" NAME=Morvane "PRODUCTVERSION=$version" \
  "PRODUCTVENDOR=Halvard Systems International, Inc. & TESSARO LIMITED" PRODUCTYEARS=2026; do
  value=$(runuser -u morvane -- env MORVANE_REGISTRY="$REGISTRY/registry" "$P/sbin/mvreg" get "$KEY" "${pair%%=*}") ||
    fail "no ${pair%%=*} in the product key"
  [ "$value" = "${pair#*=}" ] || fail "${pair%%=*} is '$value', not '${pair#*=}'"
done

# The installed mvdb finds the PostgreSQL backend's module in P/lib: with no server at the conninfo, the
# server is all it complains about.
printf 'backend = postgresql\nconninfo = host=127.0.0.1 port=1 dbname=shop\n' > "$work/shop.dbenv"
[ -f "$P/lib/libmvzdbpg.so" ] || fail "the package holds no $P/lib/libmvzdbpg.so"
readelf -d "$P/sbin/mvdb" | grep -q 'libpq' && fail "$P/sbin/mvdb needs libpq itself"
complaint=$("$P/sbin/mvdb" --db "$work/shop.dbenv" create 2>&1) && fail "mvdb created a database without a server"
case $complaint in
  *"cannot be loaded"*) fail "the installed mvdb cannot load the PostgreSQL backend: $complaint" ;;
esac

# The unit names the installed wrapper, which runs: without a service manager it says so and ends.
grep -qx "ExecStart=$P/sbin/morvanesvc" "$P/lib/systemd/morvane.service" || fail "the unit does not run $P/sbin/morvanesvc"
report=$(systemd-analyze verify "$P/lib/systemd/morvane.service" 2>&1) && [ -z "$report" ] ||
  fail "systemd-analyze verify: $report"
runuser -u morvane -- env -u NOTIFY_SOCKET "$P/sbin/morvanesvc" 2>&1 | grep -q 'not started by the service manager' ||
  fail "the installed morvanesvc does not run"

# What the servers and the administrator leave in an installation, which only a purge takes away.
touch "$P/lib/server.env" "$P/TEMP/morvane-homepage.1"
MORVANE_REGISTRY="$REGISTRY/registry" "$P/sbin/mvreg" set \
  'Software\Halvard Systems International, Inc. & TESSARO LIMITED\Morvane\Config\APPLICATIONENV\shop' dbname shop

installed=$(dpkg-query -L morvane)

# Removing: the uninstaller goes first, while the files are still there.
dpkg_waiting --purge morvane || fail "dpkg --purge failed"
echo "dpkg --purge said:"
cat "$work/dpkg.out"
grep -q 'Stopping Morvane Server\.' "$work/dpkg.out" && grep -q 'Morvane Server removed from service list\.' "$work/dpkg.out" ||
  fail "the removal did not run the uninstaller: $(cat "$work/dpkg.out")"
grep -qx 'DisableUnitFiles morvane.service persistent' "$work/calls" && grep -qx Reload "$work/calls" ||
  fail "the uninstaller did not remove the service: $(cat "$work/calls")"

# Nothing left behind.
dpkg-query -W morvane > /dev/null 2>&1 && fail "dpkg still knows morvane: $(dpkg-query -W -f='${db:Status-Status}' morvane)"
ls /var/lib/dpkg/info/morvane.* > /dev/null 2>&1 && fail "dpkg's records of morvane are left"
while IFS= read -r path; do
  case "$path" in /. | /opt | /usr | /usr/share | /usr/share/doc | /usr/share/lintian | /usr/share/lintian/overrides) continue ;; esac
  [ -e "$path" ] || [ -L "$path" ] && fail "$path is left"
done <<< "$installed"
for path in "${PACKAGE_PATHS[@]}"; do
  [ -e "$path" ] && fail "$path is left"
done
getent passwd morvane > /dev/null && fail "the account morvane is left"
getent group morvane > /dev/null && fail "the group morvane is left"
echo "installed, checked and purged"
