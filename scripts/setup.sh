#!/usr/bin/env bash
# Installs the build and test dependencies from Debian's packages when any is missing.
# Does nothing when everything is already there.
set -euo pipefail

packages=(
    cmake ninja-build g++ make
    qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-qpa-plugins libgl-dev
    fonts-dejavu-core fonts-liberation
    xvfb xauth xdotool x11-apps x11-utils sqlite3 python3 groff-base man-db
    clang-format clang libclang-rt-14-dev libtsan2
    gdal-bin proj-bin libproj-dev libsqlite3-dev
    desktop-file-utils appstream
    postgresql libqt6sql6-psql libpq-dev
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [ "$status" = "installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
