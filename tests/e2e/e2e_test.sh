#!/usr/bin/env bash
# Starts the real program under Xvfb, clicks inside its window, takes a
# screenshot of the screen and checks it.
# Usage: e2e_test.sh HAFTPERLEN SCREENSHOT_CHECK
set -euo pipefail
program=$1
checker=$2

if [ -z "${INSIDE_XVFB:-}" ]; then
    export INSIDE_XVFB=1
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi

work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

"$program" >"$work/program.log" 2>&1 &
pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Haftperlen$' | head -n 1)
echo "window $window at $(xdotool getwindowgeometry "$window" | tr '\n' ' ')"
sleep 0.5

# A click inside the client area, away from the selector: the first entry.
xdotool mousemove 1377 800 click 1
sleep 2
import -window root "$work/shot.png"
"$checker" "$work/shot.png" || { cp "$work/shot.png" "${TMPDIR:-/tmp}/haftperlen-e2e-failed.png"; exit 1; }

echo "screenshot checks passed"
