# shellcheck shell=bash
# The ports of the servers that a load run starts. With MORVANE_BENCH_PORT_BASE set they are taken from
# there on, one block of MV_PORTS_A_SYSTEM a system and single ones after that, so that a machine whose
# firewall or whose other servers fix the ports can run the benches; otherwise they are free ones, claimed
# as the tests claim theirs (testing/TestPorts.h: a lock on /tmp/morvane-test-ports/PORT, held by this shell
# until it ends), so that a load run and the tests never share a port. Meant to be sourced.

MV_PORTS_A_SYSTEM=10
MV_PORT_NEXT=${MORVANE_BENCH_PORT_BASE:-}
case "$MV_PORT_NEXT" in
  '' | [1-9][0-9][0-9][0-9] | [1-9][0-9][0-9][0-9][0-9]) ;;
  *)
    echo "MORVANE_BENCH_PORT_BASE must be a port number, not \"$MV_PORT_NEXT\"" >&2
    exit 2
    ;;
esac

# The launcher's options for the ports of the next system: "--port-base N" with the setting, nothing
# without it (the launcher then claims free ones itself). mv_system_ports ARRAY_NAME appends them.
mv_system_ports() {
  [ -n "$MV_PORT_NEXT" ] || return 0
  local -n into=$1
  into+=(--port-base "$MV_PORT_NEXT")
  MV_PORT_NEXT=$((MV_PORT_NEXT + MV_PORTS_A_SYSTEM))
}

# Sets MV_PORT to one more port: the setting's next, or a free one claimed for as long as this shell runs.
mv_claim_port() {
  if [ -n "$MV_PORT_NEXT" ]; then
    MV_PORT=$MV_PORT_NEXT
    MV_PORT_NEXT=$((MV_PORT_NEXT + 1))
    return 0
  fi
  local folder=/tmp/morvane-test-ports first highest port fd attempt
  mkdir -p "$folder"
  chmod 1777 "$folder" 2> /dev/null || true
  read -r first _ < /proc/sys/net/ipv4/ip_local_port_range
  highest=$((first - 1))
  for ((attempt = 0; attempt < 2000; attempt++)); do
    port=$((highest - 12000 + RANDOM % 12000))
    exec {fd}> "$folder/$port" || continue
    if flock -n "$fd" && python3 -c 'import socket, sys; socket.socket().bind(("", int(sys.argv[1])))' "$port" \
      2> /dev/null; then
      MV_PORT=$port
      return 0
    fi
    exec {fd}>&-
  done
  echo "no free port" >&2
  return 1
}
