#!/usr/bin/env bash
# Installs the Debian packages Furlox needs that this machine lacks.
set -euo pipefail

packages=(cmake ninja-build g++ clang pkg-config
          qt6-base-dev qt6-base-dev-tools libgl-dev
          libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev libsqlite3-dev
          libcli11-dev nlohmann-json3-dev help2man
          poppler-utils fonts-dejavu-core xvfb xauth
          # Printing to the print system's queues, and the tests' own print scheduler.
          libcups2-dev cups cups-client cups-filters
          # The icon (the svg image plugin) and the check of the desktop entries.
          libqt6svg6 desktop-file-utils
          # The figure sheets (cairo draws PNG, SVG and PDF).
          libcairo2-dev
          # The tests of the command line's completion (loaded by bash-completion in a real
          # bash) and of its man page.
          bash-completion man-db python3)
if [ "${FURLOX_DEPS_EXTRA:-}" != "" ]; then
    read -r -a extra <<<"$FURLOX_DEPS_EXTRA"
    packages+=("${extra[@]}")
fi

missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
