#!/usr/bin/env bash
# The package under a real systemd: a minimal Debian 12 booted with systemd-nspawn from the cached test root
# (rootfs.sh), the package installed with apt, and the service as an administrator meets it: the start that
# waits for the dispatcher (Type=notify), the journal, a login through the container's lighttpd on SQLite and
# on PostgreSQL over TCP, the pool, P/TEMP, the status, the stop, the restart after a crash, the start limit,
# the sandbox, the uninstaller and the purge. Status 77 and a reason when this machine cannot boot it.
#   systemd_test.sh DEB SOURCE-DIR
set -euo pipefail
deb=$(realpath "$1") source=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=container.sh
. "$here/container.sh"

P=/opt/morvane
started=$(date +%s)

skip() {
  echo "SKIPPED: $*"
  exit 77
}
fail() {
  echo "FAILED: $*" >&2
  echo "--- the journal of morvane:" >&2
  in_container journalctl -u morvane --no-pager -n 60 >&2 2> /dev/null || true
  exit 1
}
pass() { echo "ok: $*"; }

[ "$(id -u)" = 0 ] || skip "booting a container needs root"
for tool in systemd-nspawn nsenter; do
  command -v $tool > /dev/null || skip "$tool is not installed (scripts/install-deps.sh installs systemd-container)"
done
[ -d /sys/fs/cgroup ] && grep -q cgroup2 /proc/mounts || skip "this machine has no cgroup2 hierarchy for systemd"

# The test root holds what the package depends on, so that apt needs no archive inside the container.
dependencies=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/[[:space:]]//g' | grep -v '^$')
status=0
# shellcheck disable=SC2086
root=$(bash "$here/rootfs.sh" $dependencies) || status=$?
[ $status = 77 ] && skip "${root#SKIPPED: }"
[ $status = 0 ] || fail "the test root could not be made"
root=$(tail -n 1 <<< "$root")
echo "test root $root ready after $(($(date +%s) - started)) s"

work=$(mktemp -d /tmp/mvsysXXXXXX)
trap 'container_halt; rm -rf --one-file-system "$work"' EXIT
name="mvsys-${work##*mvsys}"
booting=$(date +%s)
# A boot that hangs on a loaded machine (the container's systemd listing no unit at all) is tried once more.
container_boot "$root" "$work/container" "$name" ||
  { echo "the first boot hung; booting again" >&2; container_halt && container_boot "$root" "$work/container" "$name"; } ||
  fail "the container did not boot"
echo "booted $name in $(($(date +%s) - booting)) s"
# The computer name resolves nowhere in here: the servers must start all the same.
in_container getent hosts "$name" > /dev/null && fail "the container's name $name resolves"

in_root() { echo "$CONTAINER_ROOT$1"; }
unit_state() { in_container systemctl show -P "$1" morvane.service; }
unit_is() { [ "$(unit_state "$1")" = "$2" ]; }
dispatcher_pid() {
  local wrapper
  wrapper=$(unit_state MainPID)
  in_container pgrep -P "$wrapper" -x morvaned || true
}
wait_for() {
  local what=$1 tries=$2
  shift 2
  for _ in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.2
  done
  fail "$what"
}
# Read whole before it is searched: grep -q would end the pipe early.
journal_has() {
  local journal
  journal=$(in_container journalctl -u morvane.service --no-pager -o cat "${@:2}")
  grep -q -- "$1" <<< "$journal"
}
site() { in_container curl -fsS --max-time 20 "$@"; }

# Installing: the dependencies are there, the unit is enabled and started.
cp "$deb" "$(in_root /root/)"
in_container apt-get install -y "/root/$(basename "$deb")" > "$work/apt.log" 2>&1 ||
  fail "apt-get install failed: $(tail -n 20 "$work/apt.log")"
[ "$(in_container systemctl is-enabled morvane.service)" = enabled ] || fail "the unit is not enabled"
[ -L "$(in_root /etc/systemd/system/multi-user.target.wants/morvane.service)" ] || fail "no enable link"
[ "$(unit_state Type)" = notify ] || fail "the unit is of type $(unit_state Type)"
pass "installed with apt-get, the unit enabled and of type notify"

ALICE_PASSWORD=$(head -c 12 /dev/urandom | base64)
cp "$here/site.sh" "$(in_root /root/site.sh)"
in_container bash /root/site.sh "$ALICE_PASSWORD" > "$work/site.log" 2>&1 || fail "the site was not set up: $(cat "$work/site.log")"

# The start returns once the dispatcher is ready: its status answers at once, without a retry.
in_container systemctl restart morvane.service || fail "systemctl restart failed"
[ "$(unit_state ActiveState)/$(unit_state SubState)" = active/running ] || fail "the unit is $(unit_state ActiveState)"
in_container "$P/sbin/mvstatus" > "$work/status" 2>&1 || fail "mvstatus right after the start: $(cat "$work/status")"
in_container "$P/sbin/mvcheck" > "$work/check" 2>&1 || fail "mvcheck finds the installation wrong: $(cat "$work/check")"
[ -n "$(dispatcher_pid)" ] || fail "no dispatcher runs as the child of the wrapper $(unit_state MainPID)"
pass "systemctl start returns with the unit active/running, the dispatcher answering its status, mvcheck finding nothing wrong"

# Logins through the container's lighttpd: on SQLite, on PostgreSQL over TCP, and with the first page copied
# into P/TEMP; the public page from the pool.
public_page_shows() {
  local page
  page=$(site 'http://127.0.0.1/cgi-bin/zdb-get.exe?WIT_template=site/public' 2> /dev/null) && grep -q "$1" <<< "$page"
}
wait_for "the pool's page did not come" 100 public_page_shows 'Opening hours'
login() {
  site -c "/root/cookies.$1" -b "/root/cookies.$1" -L -d "WIT_env=$1" -d WIT_userid=alice \
    --data-urlencode "WIT_passwd=$ALICE_PASSWORD" "http://127.0.0.1/cgi-bin/zdb-login.exe"
}
for case in 'site:Welcome, alice' 'pgsite:Welcome on PostgreSQL, alice' 'copy:First page from a file'; do
  page=$(login "${case%%:*}" 2>&1) || true
  grep -q "${case#*:}" <<< "$page" || fail "the login of the environment ${case%%:*}: $page"
done
[ -n "$(ls -A "$(in_root $P/TEMP)")" ] || fail "nothing in P/TEMP after a first page from a file"
grep -q 'user=alice' "$(in_root $P/log/site-access.log)" || fail "no login in P/log/site-access.log"
in_container "$P/sbin/mvstatus" > "$work/status" || fail "mvstatus: $(cat "$work/status")"
grep -q alice "$work/status" || fail "mvstatus shows no session of alice: $(cat "$work/status")"
pass "logins through lighttpd on SQLite and PostgreSQL over TCP, a page in P/TEMP, the pool, the logs, the status"

journal_has 'Start Morvane server' || fail "the journal has no start"
journal_has 'The Morvane dispatcher has started' || fail "the journal has no start event"
pass "journalctl -u morvane shows the start and the start event"

# The sandbox: the servers write the named paths and nothing else.
dispatcher=$(dispatcher_pid)
as_dispatcher() { in_container nsenter -t "$dispatcher" -m setpriv --reuid morvane --regid morvane --clear-groups "$@"; }
as_dispatcher touch "$P/log/sandbox-probe" || fail "the servers cannot write P/log"
for path in "$P/lib/probe" /etc/probe /usr/probe /root/probe /var/lib/morvane/registry/probe /var/lib/morvane/probe; do
  as_dispatcher touch "$path" 2> /dev/null && fail "the servers could write $path"
done
as_dispatcher touch /var/lib/morvane/site/probe || fail "the servers cannot write their database's folder"
pass "the servers write P/log and their databases, and cannot write P/lib, /etc, /usr, /root or the registry"
# The unit's exposure as systemd-analyze rates it, with every feature above working inside the sandbox.
security=$(in_container systemd-analyze security --no-pager morvane.service 2>&1)
exposure=$(sed -n 's/.*Overall exposure level for morvane.service: \([0-9.]*\).*/\1/p' <<< "$security")
echo "systemd-analyze security: exposure $exposure"
[ -n "$exposure" ] || fail "systemd-analyze security: $security"
awk -v e="$exposure" 'BEGIN { exit !(e <= 4.0) }' || fail "the unit's exposure is $exposure, above 4.0: $security"

# The stop ends the dispatcher and every connection server and clears P/TEMP.
in_container systemctl stop morvane.service
[ "$(unit_state ActiveState)" = inactive ] || fail "after the stop the unit is $(unit_state ActiveState)"
left=$(in_container ps -u morvane -o pid=,comm= || true)
[ -z "$left" ] || fail "running as morvane after the stop: $left"
[ -z "$(ls -A "$(in_root $P/TEMP)")" ] || fail "P/TEMP after the stop: $(ls -A "$(in_root $P/TEMP)")"
pass "systemctl stop ends every server and clears P/TEMP"

# A killed dispatcher comes back after RestartSec.
in_container systemctl start morvane.service
dispatcher=$(dispatcher_pid)
restart_sec=$(unit_state RestartUSec)
in_container kill -KILL "$dispatcher"
killed=$(date +%s%N)
wait_for "the unit did not notice the killed dispatcher" 50 unit_is SubState auto-restart
echo "after kill -9: $(unit_state ActiveState)/$(unit_state SubState)"
wait_for "the killed dispatcher did not come back" 100 unit_is SubState running
back_ms=$((($(date +%s%N) - killed) / 1000000))
[ "$back_ms" -ge 4500 ] || fail "the dispatcher came back after $back_ms ms, before RestartSec=$restart_sec"
[ "$(dispatcher_pid)" != "$dispatcher" ] || fail "the same dispatcher runs"
journal_has 'killed by signal 9' || fail "the journal has no kill"
pass "kill -9 of the dispatcher: auto-restart, running again after $back_ms ms (RestartSec=$restart_sec)"

# A dispatcher that fails at once (its port taken by PostgreSQL) is given up on after the start limit. The
# restarts come quicker than the unit's own five seconds, so that the test does not wait half a minute.
quick=/run/systemd/system/morvane.service.d/quick.conf
in_container sh -c "mkdir -p ${quick%/*} && printf '[Service]\nRestartSec=200ms\n' > $quick"
printf 'morvane\t5432/tcp\nmorvanep\t8876/tcp\n' > "$(in_root $P/lib/services)"
in_container systemctl daemon-reload
in_container systemctl restart morvane.service || true
wait_for "the failing dispatcher was not given up on" 150 unit_is ActiveState failed
echo "a dispatcher that fails at once: $(unit_state ActiveState)/$(unit_state Result) after $(unit_state NRestarts) restarts"
journal_has 'Start request repeated too quickly' ||
  fail "the unit failed before its start limit"
journal_has 'Address already in use' || fail "the journal does not say why the dispatcher failed"
# The events carry their priority: the error events are what -p err shows, the information is not.
journal_has 'Address already in use: the port 5432 of the service "morvane" is taken' -p err ||
  fail "journalctl -u morvane -p err does not show the error event"
journal_has 'The Morvane dispatcher has started' -p err && fail "journalctl -p err shows information events"
journal_has 'The Morvane dispatcher has started' -t Morvane || fail "the events are not under the identifier Morvane"
in_container rm "$P/lib/services" "$quick"
in_container systemctl daemon-reload
in_container systemctl reset-failed morvane.service
pass "a dispatcher that fails at once stops after the start limit, its error events in journalctl -p err"

# A reload is not offered: a change of the configuration takes a restart, which the guide says.
in_container systemctl start morvane.service
in_container systemctl reload morvane.service > "$work/reload" 2>&1 && fail "systemctl reload succeeded"
grep -q 'not applicable' "$work/reload" || fail "systemctl reload: $(cat "$work/reload")"
grep -q 'Job type reload is not applicable' "$source/docs/admin-guide.md" || fail "the guide does not say what a reload does"
pass "systemctl reload is refused as not applicable, as the guide says"

# The uninstaller: a caller who is not root is refused; root's run stops and disables the unit.
in_container setpriv --reuid nobody --regid nogroup --clear-groups "$P/sbin/mvuninstall" > "$work/uninstall" 2>&1 &&
  fail "mvuninstall succeeded for nobody: $(cat "$work/uninstall")"
[ "$(in_container systemctl is-enabled morvane.service)" = enabled ] || fail "nobody's mvuninstall disabled the unit"
[ "$(unit_state ActiveState)" = active ] || fail "nobody's mvuninstall stopped the unit"
echo "mvuninstall as nobody: $(tr '\n' ' ' < "$work/uninstall")"
in_container "$P/sbin/mvuninstall" > "$work/uninstall" 2>&1 || fail "mvuninstall: $(cat "$work/uninstall")"
[ "$(unit_state ActiveState)" = inactive ] || fail "after mvuninstall the unit is $(unit_state ActiveState)"
in_container systemctl is-enabled morvane.service > /dev/null 2>&1 && fail "after mvuninstall the unit is enabled"
[ -e "$(in_root /etc/systemd/system/multi-user.target.wants/morvane.service)" ] && fail "the enable link is left"
[ -e "$(in_root /etc/systemd/system/morvane.service)" ] && fail "the unit's link is left"
pass "mvuninstall refuses nobody, and for root stops the unit, disables it and removes its links"

# A dispatcher that an administrator started by hand as the service account, outside systemd: the removal
# refuses before it removes anything, and says why.
in_container setpriv --reuid morvane --regid morvane --init-groups "$P/sbin/morvaned" > "$work/by-hand.log" 2>&1 &
by_hand_job=$!
by_hand() { in_container pgrep -u morvane -x morvaned > /dev/null; }
wait_for "the dispatcher started by hand does not run" 50 by_hand
in_container apt-get purge -y morvane > "$work/purge.log" 2>&1 && fail "apt-get purge went on under a running dispatcher"
grep -q 'processes of the account morvane run outside the service' "$work/purge.log" ||
  fail "the refusal does not say why: $(cat "$work/purge.log")"
[ "$(in_container dpkg-query -W -f='${db:Status-Status}' morvane)" = installed ] ||
  fail "the refused removal left morvane $(in_container dpkg-query -W -f='${db:Status-Status}' morvane)"
[ -x "$(in_root $P/sbin/morvaned)" ] && in_container getent passwd morvane > /dev/null ||
  fail "the refused removal took files or the account"
in_container kill -TERM "$(in_container pgrep -u morvane -x morvaned)"
wait "$by_hand_job" || true
pass "a purge under a dispatcher run by hand is refused before anything is removed, and says why"

# The purge leaves no file, account or unit.
installed=$(in_container dpkg-query -L morvane)
in_container apt-get purge -y morvane > "$work/purge.log" 2>&1 || fail "apt-get purge: $(cat "$work/purge.log")"
while IFS= read -r path; do
  case "$path" in /. | /opt | /usr | /usr/share | /usr/share/doc | /usr/share/lintian | /usr/share/lintian/overrides) continue ;; esac
  [ -e "$(in_root "$path")" ] || [ -L "$(in_root "$path")" ] && fail "$path is left"
done <<< "$installed"
for path in $P /var/lib/morvane /etc/systemd/system/morvane.service; do
  [ -e "$(in_root $path)" ] && fail "$path is left"
done
in_container getent passwd morvane > /dev/null && fail "the account morvane is left"
in_container getent group morvane > /dev/null && fail "the group morvane is left"
in_container systemctl cat morvane.service > /dev/null 2>&1 && fail "systemd still knows morvane.service"
pass "apt-get purge leaves no file, account or unit"

echo "the system test took $(($(date +%s) - started)) s"
