#!/usr/bin/env bash
# Installs everything the build, the tests and the application need (Debian, as root).
set -euo pipefail
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  build-essential cmake pkg-config git clang libclang-rt-14-dev \
  libgtest-dev libgmock-dev libbenchmark-dev \
  zlib1g-dev libexpat1-dev libxlsxwriter-dev \
  python3 python3-xlrd python3-openpyxl python3-pil \
  libreoffice-calc-nogui xvfb xauth xdotool \
  libwxgtk3.2-dev libx11-dev libcairo2-dev fonts-liberation fonts-dejavu-core \
  fonts-wqy-microhei >/dev/null
