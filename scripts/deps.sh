#!/usr/bin/env bash
# Installs the Debian packages the station needs, only those that are missing.
set -euo pipefail
PACKAGES=(cmake make g++ pkg-config qt6-base-dev qt6-qpa-plugins libgl-dev libsqlite3-dev sqlite3 poppler-utils
          libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev pxlib-dev clang-format
          libpq-dev postgresql librapidcheck-dev libcli11-dev)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -y
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
