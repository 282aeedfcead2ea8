#!/usr/bin/env bash
# The root file system of the system tests: a minimal Debian 12 with systemd, the web server, PostgreSQL and
# what the package depends on, made by debootstrap once per machine and kept in /var/cache/morvane-test (or
# $MORVANE_TEST_CACHE), keyed by a hash of what it holds. It is made beside its final name and renamed into
# place, under a lock, so that runs at the same time make it once and never see half of it. Prints the
# root's path; status 77 and a reason when it cannot be made here (no debootstrap, no archive).
#   rootfs.sh PACKAGE...
set -euo pipefail

cache=${MORVANE_TEST_CACHE:-/var/cache/morvane-test}
suite=bookworm
base_packages=(systemd systemd-sysv dbus lighttpd curl postgresql procps)
# Packages whose set-up wants a running system, which debootstrap's base stage is not: apt installs them after.
late_packages=(polkitd)

skip() {
  echo "SKIPPED: $*"
  exit 77
}

# The Debian archive apt uses on this machine: the first URIs of a source that names the suite.
archive_of_apt() {
  local file uris='' suites=''
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    while IFS= read -r line; do
      case $line in
        URIs:*) uris=${line#URIs:} ;;
        Suites:*) suites=${line#Suites:} ;;
        '')
          [[ " $suites " == *" $suite "* ]] && { echo $uris | cut -d' ' -f1; return; }
          uris='' suites='' ;;
      esac
    done < <(cat "$file"; echo)
  done
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk -v suite="$suite" '$1 == "deb" && $3 == suite { print $2; exit }' "$file"
  done | head -n 1
}

command -v debootstrap > /dev/null || skip "debootstrap is not installed (scripts/install-deps.sh installs it)"
# MORVANE_TEST_ARCHIVE names another (a local mirror, say).
mirror=${MORVANE_TEST_ARCHIVE:-$(archive_of_apt)}
[ -n "$mirror" ] || skip "apt names no archive of Debian $suite on this machine"

packages=$(printf '%s\n' "${base_packages[@]}" "$@" | sort -u | paste -sd,)
# What the root holds: the suite, the archive, the packages, and how this script lays it out.
key=$({ printf '%s\n%s\n%s\n' "$suite" "$mirror" "$packages"; cat "$0"; } | sha256sum | cut -c1-16)

# The late packages, from the archive debootstrap used, with no service started in the chroot.
install_late_packages() {
  local target=$1 status=0
  printf '#!/bin/sh\nexit 101\n' > "$target/usr/sbin/policy-rc.d"
  chmod 0755 "$target/usr/sbin/policy-rc.d"
  mount --bind /proc "$target/proc"
  chroot "$target" sh -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    --no-install-recommends ${late_packages[*]}" || status=$?
  umount "$target/proc"
  rm -f "$target/usr/sbin/policy-rc.d"
  return $status
}
root=$cache/$suite-$key
if [ -f "$root/.complete" ]; then
  touch "$root/.complete"
  echo "$root"
  exit 0
fi

mkdir -p "$cache"
exec 9> "$cache/.lock"
flock -w 1200 9 || { echo "FAILED: another run has held $cache/.lock for 20 minutes" >&2; exit 1; }
if [ ! -f "$root/.complete" ]; then
  aside=$(mktemp -d "$cache/.$suite-$key.XXXXXX")
  chmod 0755 "$aside"
  trap 'umount "$aside/proc" 2> /dev/null || true; rm -rf --one-file-system "$aside" "$aside.log"' EXIT
  started=$(date +%s)
  echo "making the test root $root from $mirror (once per machine)" >&2
  if ! debootstrap --variant=minbase --include="$packages" "$suite" "$aside" "$mirror" > "$aside.log" 2>&1; then
    tail -n 20 "$aside.log" >&2
    if grep -q 'Failed getting release file\|Couldn.t download' "$aside.log"; then
      rm -f "$aside.log"
      skip "debootstrap cannot reach the Debian archive $mirror"
    fi
    rm -f "$aside.log"
    echo "FAILED: debootstrap of $suite failed" >&2
    exit 1
  fi
  install_late_packages "$aside" > "$aside.log" 2>&1 || {
    tail -n 20 "$aside.log" >&2
    rm -f "$aside.log"
    echo "FAILED: apt could not install ${late_packages[*]} into the test root" >&2
    exit 1
  }
  rm -f "$aside.log"
  # Each run's container has a name of its own, which nothing resolves: there is no /etc/hosts.
  rm -f "$aside/etc/hosts" "$aside/etc/hostname"
  find "$aside/var/cache/apt/archives" -name '*.deb' -delete
  echo "$packages" > "$aside/.complete"
  trap - EXIT
  mv -T "$aside" "$root"
  echo "made the test root in $(($(date +%s) - started)) s" >&2
  # Roots of other package lists that no run has used for a week go; one that a container runs on stays.
  for old in "$cache/$suite"-*; do
    [ "$old" != "$root" ] && [ -f "$old/.complete" ] || continue
    [ -n "$(find "$old/.complete" -mtime +7)" ] && ! grep -q "lowerdir=$old," /proc/mounts &&
      rm -rf --one-file-system "$old"
  done
fi
echo "$root"
