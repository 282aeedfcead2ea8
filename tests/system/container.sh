# Boots a copy of the cached test root with systemd as its PID 1 and runs commands in it; sourced by the
# system tests. The copy is an overlay on the cache (the cache stays as it was made), or a plain copy where
# overlays cannot be mounted. The container has its own network with only the loopback, so nothing it runs
# reaches or takes a port of this machine, and a computer name of its own that nothing resolves.
#   container_boot ROOT WORK NAME    sets CONTAINER_ROOT (its files, seen from here) and CONTAINER_LEADER
#   in_container COMMAND...          runs a command inside, as root, with a plain environment
#   container_halt                   halts it (SIGTERM to systemd-nspawn) and removes the copy

CONTAINER_NSPAWN=
CONTAINER_LEADER=
CONTAINER_ROOT=
CONTAINER_WORK=

container_boot() {
  local root=$1 work=$2 name=$3
  CONTAINER_WORK=$work
  CONTAINER_ROOT=$work/root
  mkdir -p "$work/upper" "$work/overlay-work" "$CONTAINER_ROOT"
  if ! mount -t overlay overlay -o "lowerdir=$root,upperdir=$work/upper,workdir=$work/overlay-work" \
    "$CONTAINER_ROOT" 2> /dev/null; then
    cp -a "$root/." "$CONTAINER_ROOT/"
  fi
  systemd-nspawn --register=no --keep-unit --private-network --quiet -D "$CONTAINER_ROOT" -M "$name" -b \
    < /dev/null > "$work/console.log" 2>&1 &
  CONTAINER_NSPAWN=$!
  # systemd-nspawn's child is the container's PID 1.
  local attempt child state=''
  for attempt in $(seq 200); do
    for child in $(cat /proc/"$CONTAINER_NSPAWN"/task/*/children 2> /dev/null); do
      [ "$(cat /proc/"$child"/comm 2> /dev/null)" = systemd ] && CONTAINER_LEADER=$child
    done
    [ -n "$CONTAINER_LEADER" ] && break
    kill -0 "$CONTAINER_NSPAWN" 2> /dev/null || break
    sleep 0.1
  done
  [ -n "$CONTAINER_LEADER" ] || { cat "$work/console.log" >&2; return 1; }
  # A loaded machine (a whole test run beside it) can take a minute or more to boot it.
  local deadline=$(($(date +%s) + 120))
  while [ "$(date +%s)" -lt "$deadline" ]; do
    state=$(in_container systemctl is-system-running 2> /dev/null) || true
    case $state in running | degraded) return 0 ;; esac
    sleep 0.2
  done
  echo "the container's systemd is $state after 120 s:" >&2
  in_container systemctl --failed --no-pager >&2 || true
  tail -n 20 "$work/console.log" >&2 || true
  return 1
}

in_container() {
  nsenter -t "$CONTAINER_LEADER" -a env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 TERM=dumb SYSTEMD_PAGER= "$@"
}

container_halt() {
  if [ -n "$CONTAINER_NSPAWN" ] && kill -0 "$CONTAINER_NSPAWN" 2> /dev/null; then
    kill -TERM "$CONTAINER_NSPAWN"
    local attempt
    for attempt in $(seq 300); do
      kill -0 "$CONTAINER_NSPAWN" 2> /dev/null || break
      sleep 0.1
    done
    kill -KILL "$CONTAINER_NSPAWN" 2> /dev/null || true
    wait "$CONTAINER_NSPAWN" 2> /dev/null || true
  fi
  CONTAINER_NSPAWN=
  if [ -n "$CONTAINER_ROOT" ] && mountpoint -q "$CONTAINER_ROOT"; then umount "$CONTAINER_ROOT" || umount -l "$CONTAINER_ROOT"; fi
  [ -z "$CONTAINER_WORK" ] || rm -rf --one-file-system "$CONTAINER_WORK"
}
