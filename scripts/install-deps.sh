#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Morvane need.
# Idempotent: packages already present are left alone, and apt is only asked
# when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev sqlite3 libsodium-dev libkainjow-mustache-dev
  libc-bin locales lighttpd curl procps
  postgresql libpq-dev nginx php8.2-fpm php8.2-sqlite3
  apache2 apache2-dev
  chromium nodejs vpx-tools
  libsystemd-dev systemd dbus-daemon dpkg-dev lintian adduser
  debootstrap systemd-container util-linux
  clang clang-format libclang-rt-14-dev
  qt6-base-dev fonts-dejavu-core
  go-md2man
  iproute2 nftables vde2
  prometheus
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# The browser test installs playwright-core with npm. A Node.js that brings its own npm needs no package for
# it; Debian's nodejs does not, and its npm comes as a package of its own.
if ! command -v npm > /dev/null 2>&1; then
  missing+=(npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
