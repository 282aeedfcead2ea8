# The processes of the account morvane that the service morvane does not hold (a dispatcher started by hand,
# its connection servers): their ids, each after a blank. Removing the package or the account under them
# would leave both half gone.
processes_of_the_account() {
  uid=$(id -u morvane 2> /dev/null) || return 0
  for status in /proc/[0-9]*/status; do
    pid=${status#/proc/}
    pid=${pid%/status}
    [ "$(awk '/^Uid:/ { print $2 }' "$status" 2> /dev/null)" = "$uid" ] || continue
    grep -q '/morvane\.service$' "/proc/$pid/cgroup" 2> /dev/null && continue
    printf ' %s' "$pid"
  done
}

refuse_while_the_account_runs() {
  pids=$(processes_of_the_account)
  [ -z "$pids" ] && return 0
  echo "morvane: processes of the account morvane run outside the service (ids:$pids); stop them (kill -TERM" \
    "a dispatcher started by hand), then remove the package again. Nothing has been removed." >&2
  exit 1
}
