#!/usr/bin/env bash
# Installs everything the build, the tests and the application need (Debian, as root or
# through sudo; it reads the Debian package mirror):
#   bash scripts/install-deps.sh
# With --check it installs nothing and only tells, by its exit status, whether everything
# is installed already (0) or not (1); it reads the package database and nothing else.
set -euo pipefail
packages=(
  build-essential cmake pkg-config git clang libclang-rt-14-dev lld
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libexpat1-dev libxlsxwriter-dev
  python3 python3-xlrd python3-openpyxl python3-pil
  libreoffice-calc-nogui xvfb xauth xdotool openbox
  libwxgtk3.2-dev libgtk-3-dev libx11-dev libcairo2-dev fonts-liberation fonts-dejavu-core
  fonts-wqy-microhei
)
if [ "${1:-}" = "--check" ]; then
  # One line per package; "ii" is a package that is installed and configured.
  installed="$(dpkg-query -W -f='${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null | grep -c '^ii' || true)"
  [ "$installed" = "${#packages[@]}" ]
  exit
fi
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
