#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that are missing, and only those:
#   install-deps.sh            what the window and the tool need to build and run
#   install-deps.sh --package  that, with the Python module and the packaging tools
#   install-deps.sh --web      what the page needs to build (clang for WebAssembly)
#   install-deps.sh --docs     what the manual needs to build (mkdocs)
#   install-deps.sh --tests    all of it, with the tests' tools (the page's
#                              too: Chromium and its driver for Selenium)
# The tests' tools include daemons (munged, slurmctld, slurmd, sshd) that the
# cluster tests start on their own. Installing them starts no service and
# leaves none enabled at boot: a policy-rc.d that refuses every start is in
# place during the install, and whatever unit the install enabled is disabled
# again. A service the machine already had is not touched.
set -euo pipefail

usage="usage: $0 [--package | --web | --docs | --tests]"
package=false tests=false web=false docs=false
for arg in "$@"; do
    case $arg in
    --package) package=true docs=true ;;
    --web) web=true ;;
    --docs) docs=true ;;
    --tests) package=true tests=true web=true docs=true ;;
    -h | --help) echo "$usage" && exit 0 ;;
    *) echo "$usage" >&2 && exit 2 ;;
    esac
done

# The window and the tool: compiler, build tools, Qt, CLI11, zlib (the CRC of
# a picture's text) and rsvg-convert, which draws the icons at their sizes.
packages=(
    g++ cmake ninja-build make pkg-config
    qt6-base-dev libgl-dev qt6-svg-dev qt6-charts-dev libqt6opengl6-dev
    libcli11-dev zlib1g-dev librsvg2-bin
)
if $package; then
    packages+=(pybind11-dev python3-dev python3-numpy dpkg-dev file)
fi
if $docs; then
    # The manual's site; the haftperlen package ships it beside the page.
    packages+=(mkdocs)
fi
if $web; then
    # Debian's clang 19 for wasm32-wasi, its linker and archiver, wasi-libc
    # and libc++ 19 for wasm32; Node runs the page's library while the page
    # is built, for its table of the native sines and cosines. The page's
    # plots are drawn with Chart.js, which the site ships.
    packages+=(clang-19 lld-19 llvm-19 wasi-libc libc++-19-dev-wasm32 libclang-rt-19-dev-wasm32
        nodejs libjs-chart.js)
fi
if $tests; then
    packages+=(
        chromium chromium-driver python3-selenium
        libgtest-dev libgmock-dev libbenchmark-dev
        xvfb xauth xdotool imagemagick x11-utils xfwm4 dbus-daemon
        desktop-file-utils appstream man-db mount util-linux
        python3-pytest python3-matplotlib
        # stubtest checks the Python stub against the built module.
        mypy
        # GNU parallel depends on sysstat, which comes with it.
        parallel
        munge slurmctld slurmd slurm-client openssh-server openssh-client rsync
    )
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# The units and boot links there are before the install, to tell the new ones.
boot_links() {
    find /etc/systemd/system /etc/rc[0-6S].d -type l \( -path '*.wants/*' -o -path '*.requires/*' \
        -o -path '/etc/rc*.d/S*' \) 2>/dev/null | sort
}
before=$(boot_links)

# Whatever this install enabled at boot is disabled again, and our own
# policy-rc.d goes: at the end, and also when the install fails half-way.
own_policy=false
finish() {
    if $own_policy; then $sudo rm -f "$policy"; fi
    local new_links units unit script
    new_links=$(comm -13 <(echo "$before") <(boot_links))
    [ -n "$new_links" ] || return 0
    # Units by their names; a System V script's links name it after S and a number.
    units=$(echo "$new_links" | xargs -r -n1 basename | sed '/^S[0-9]/{s/^S[0-9]*//;s/$/.service/}' | sort -u)
    echo "Installed here, not enabled at boot: ${units//$'\n'/ }"
    if command -v systemctl >/dev/null; then
        # shellcheck disable=SC2086 # one unit a word
        $sudo systemctl disable --quiet $units 2>/dev/null || true
    fi
    # Without systemd, or a link it left: the System V links.
    for unit in $units; do
        script=${unit%.service}
        if ls /etc/rc[0-6S].d/S[0-9][0-9]"$script" >/dev/null 2>&1; then
            $sudo update-rc.d "$script" disable >/dev/null 2>&1 || true
        fi
    done
}
trap finish EXIT

# No service starts while the packages install: invoke-rc.d and
# deb-systemd-invoke ask policy-rc.d, and 101 means "not allowed". One the
# machine already has stays as it is.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
    own_policy=true
    printf '#!/bin/sh\n# Left by haftperlen scripts/install-deps.sh while it installs.\nexit 101\n' |
        $sudo tee "$policy" >/dev/null
    $sudo chmod 755 "$policy"
fi

echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
