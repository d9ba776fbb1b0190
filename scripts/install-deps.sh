#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages the build, the tests and the window need,
# and only those that are missing.
set -euo pipefail

packages=(
    g++ cmake ninja-build make pkg-config
    qt6-base-dev libgl-dev
    libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev
    qt6-svg-dev qt6-charts-dev libqt6opengl6-dev
    xvfb xauth xdotool imagemagick x11-utils xfwm4 dbus-daemon
    librsvg2-bin desktop-file-utils appstream parallel man-db dpkg-dev file
    mount util-linux
    pybind11-dev python3-dev python3-numpy python3-pytest python3-matplotlib
    munge slurmctld slurmd slurm-client openssh-server openssh-client rsync
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
