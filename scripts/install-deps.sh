#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Braskell Finance needs.
# Quick when everything is present: only missing packages are handed to apt.
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ pkg-config make
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
    qcoro-qt6-dev libsqlite3-dev nlohmann-json3-dev libicu-dev libcpp-httplib-dev libssl-dev
    libpq-dev libpqxx-dev libcurl4-openssl-dev libbenchmark-dev libgl-dev
    # run
    qt6-qpa-plugins qt6-translations-l10n fonts-manrope tzdata
    # test and benchmark
    postgresql python3 python3-aiosmtpd openssl sqlite3 curl wrk xvfb imagemagick xauth
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
