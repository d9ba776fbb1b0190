#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program under xfwm4, a window manager that frames a window only
# after it is shown: on screens where the window as laid out does not fit,
# its frame (_NET_FRAME_EXTENTS about the client) must end up inside the
# screen, touching its edge rather than shrunk further, with the picture's
# frame line whole; where it fits, it keeps its size. The window carries its
# icon (_NET_WM_ICON).
# Usage: window_manager_test.sh HAFTPERLEN
set -euo pipefail
program=$1

command -v xfwm4 >/dev/null || { echo "FAILED: xfwm4 is missing (scripts/install-deps.sh)"; exit 1; }

# One screen: WIDTHxHEIGHT SCALE, run inside its own Xvfb.
if [ -n "${INSIDE_XVFB:-}" ]; then
    screen=$2 scale=$3
    screen_width=${screen%x*} screen_height=${screen#*x}
    work=$(mktemp -d)
    wm='' pid='' bus=''
    # Everything the test started, waited for: the program, xfwm4, then what
    # the bus started for xfwm4 (xfconfd) and the bus itself, which is no
    # child of this shell.
    # shellcheck disable=SC2317 # run by the trap
    cleanup() {
        local p
        set +e
        for p in $pid $wm; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null; done
        if [ -n "$bus" ]; then
            for p in $(ps -o pid= --ppid "$bus") $bus; do
                kill "$p" 2>/dev/null || continue
                for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
            done
        fi
        rm -rf "$work"
    }
    trap cleanup EXIT

    # xfwm4 keeps its settings in xfconf, which it reaches over a session bus:
    # one of the test's own, whose process id it knows (dbus-run-session ends
    # its bus only when it ends itself, and a kill ends only dbus-run-session).
    dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$work/bus.address" 4>"$work/bus.pid"
    bus=$(cat "$work/bus.pid")
    DBUS_SESSION_BUS_ADDRESS=$(cat "$work/bus.address")
    export DBUS_SESSION_BUS_ADDRESS
    NO_AT_BRIDGE=1 xfwm4 --compositor=off >"$work/wm.log" 2>&1 &
    wm=$!
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.1
    done
    xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id' ||
        { echo "FAILED: xfwm4 did not start"; cat "$work/wm.log"; exit 1; }

    QT_SCALE_FACTOR=$scale "$program" --seed 956 >"$work/program.log" 2>&1 &
    pid=$!
    window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Haftperlen$' | head -n 1)

    # The frame as the window manager reports it, in screen pixels:
    # left top right bottom (outer edges, right and bottom excluded), then
    # the client's width and height.
    frame() {
        local extents x y w h
        extents=$(xprop -id "$window" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ,)
        [ -n "$extents" ] || return 1
        read -r el er et eb <<<"$extents"
        eval "$(xwininfo -id "$window" |
            awk '/Absolute upper-left X/{print "x="$NF} /Absolute upper-left Y/{print "y="$NF}
                 /^ +Width/{print "w="$NF} /^ +Height/{print "h="$NF}')"
        echo "$((x - el)) $((y - et)) $((x + w + er)) $((y + h + eb)) $w $h $x $y"
    }
    inside() {
        local l t r b
        read -r l t r b _ <<<"$1"
        [ "$l" -ge 0 ] && [ "$t" -ge 0 ] && [ "$r" -le "$screen_width" ] && [ "$b" -le "$screen_height" ]
    }
    # As laid out (1055 x 1002 pixels) where that fits; else as large as fits.
    laid_out_width=$(awk -v s="$scale" 'BEGIN { print int(1055 * s + 0.5) }')
    laid_out_height=$(awk -v s="$scale" 'BEGIN { print int(1002 * s + 0.5) }')
    # Whether the client has the size it should have in its frame; `problem`
    # says why not.
    sized() {
        local left top right bottom width height frame_width frame_height axis size laid_out room want
        read -r left top right bottom width height _ <<<"$1"
        frame_width=$((right - left - width)) frame_height=$((bottom - top - height))
        for axis in width height; do
            if [ "$axis" = width ]; then
                size=$width laid_out=$laid_out_width room=$((screen_width - frame_width))
            else
                size=$height laid_out=$laid_out_height room=$((screen_height - frame_height))
            fi
            want=$((laid_out < room ? laid_out : room))
            # At a fractional logical frame the client may lose a pixel per scale unit.
            if [ "$size" -gt "$want" ] || [ "$size" -lt "$((want - ${scale%.*}))" ]; then
                problem="client $axis $size, expected $want (laid out $laid_out, room $room)"
                return 1
            fi
        done
    }
    # The correction comes once the frame is known: poll until the frame is
    # inside the screen with the client at its size, for 10 s at most.
    got= problem="no _NET_FRAME_EXTENTS on the window"
    for _ in $(seq 100); do
        if got=$(frame); then
            problem="the frame leaves the ${screen} screen"
            inside "$got" && sized "$got" && break
        fi
        sleep 0.1
    done
    read -r left top right bottom width height x y <<<"$got"
    echo "$screen at scale $scale: frame $left,$top to $right,$bottom; client ${width}x$height"
    { [ -n "$got" ] && inside "$got" && sized "$got"; } || { echo "FAILED: $problem"; exit 1; }

    # The picture's frame line is whole: its last column and row are black
    # once a run has drawn it. Polled until they are, for 30 s at most.
    xdotool mousemove --window "$window" $((width * 3 / 4)) $((height * 3 / 4)) click 1
    frame_line() {
        local point px py colour
        import -window root "$work/shot.png"
        for point in "$((x + width - 1)) $((y + height / 2))" "$((x + width / 2)) $((y + height - 1))"; do
            read -r px py <<<"$point"
            colour=$(convert "$work/shot.png" -crop "1x1+$px+$py" -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:)
            [ "$colour" = "0,0,0" ] || { problem="pixel $px,$py of the picture's frame line is $colour"; return 1; }
        done
    }
    for _ in $(seq 60); do
        frame_line && break
        sleep 0.5
    done
    frame_line || { echo "FAILED: $problem"; exit 1; }

    xprop -id "$window" -notype _NET_WM_ICON >"$work/icon.txt"
    # The desktop entry's icon, drawn at its several sizes.
    [ "$(grep -a -c 'Icon (' "$work/icon.txt")" -ge 4 ] ||
        { echo "FAILED: the window has no icon: $(head -n 1 "$work/icon.txt")"; exit 1; }
    echo "fits, frame line whole, icon set"
    exit 0
fi

export INSIDE_XVFB=1
for case in "1280x800 1" "1920x1080 2" "1920x1080 1"; do
    read -r screen scale <<<"$case"
    xvfb-run -a -s "-screen 0 ${screen}x24" "$0" "$program" "$screen" "$scale"
done
