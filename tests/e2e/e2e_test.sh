#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the real program under Xvfb with a seed, clicks inside its window,
# takes a screenshot of the screen and checks it; then saves the picture with
# Ctrl+S through the real file dialog and compares the file with the headless
# tool's picture of the same seed.
# Usage: e2e_test.sh HAFTPERLEN SCREENSHOT_CHECK HAFTPERLEN_CLI
set -euo pipefail
program=$1
checker=$2
cli=$3
seed=956

if [ -z "${INSIDE_XVFB:-}" ]; then
    export INSIDE_XVFB=1
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi

work=$(mktemp -d)
pid=
trap 'if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT

"$program" --seed "$seed" >"$work/program.log" 2>&1 &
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

# Ctrl+S, then the file's name typed into the dialog.
saved="$work/saved.png"
xdotool windowfocus --sync "$window"
xdotool key ctrl+s
dialog=$(timeout 20 xdotool search --sync --onlyvisible --name '^Save Picture$' | head -n 1)
xdotool windowfocus --sync "$dialog"
sleep 0.5
xdotool key ctrl+a
xdotool type --delay 20 "$saved"
xdotool key Return
for _ in $(seq 100); do
    [ -s "$saved" ] && break
    sleep 0.1
done
[ -s "$saved" ] || { echo "FAILED: no file saved at $saved"; cat "$work/program.log"; exit 1; }

"$cli" --seed "$seed" --entry 0 --png "$work/cli.png"
differing=$(compare -metric AE "$saved" "$work/cli.png" null: 2>&1 || true)
if [ "$differing" != "0" ]; then
    echo "FAILED: the saved picture differs from the tool's in $differing pixels"
    exit 1
fi
echo "the saved picture equals haftperlen-cli --seed $seed --entry 0 --png"
