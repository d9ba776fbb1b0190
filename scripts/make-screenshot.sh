#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes desktop/screenshot.png, the screenshot the AppStream metadata refers
# to: the built program under Xvfb grows 5000 discs of radius 3.
# Usage: scripts/make-screenshot.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
output=desktop/screenshot.png

if [ -z "${INSIDE_XVFB:-}" ]; then
    export INSIDE_XVFB=1
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi

"$build/project1/haftperlen" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Haftperlen$' | head -n 1)
sleep 0.5
# The client area opens at (677, 0): choose "5000 / 3", then click beside the selector.
xdotool mousemove $((677 + 40)) 62 click 1
sleep 0.3
xdotool mousemove $((677 + 700)) 800 click 1
sleep 3
import -window "$window" "$output"
echo "wrote $output"
