#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The tool loads its plotting module only for --plot: other runs start without
# Qt Charts and Qt Widgets, and a tool without its module fails a plot with
# one line and exit status 1, before it writes anything.
# Usage: plot_module_test.sh TOOL
set -euo pipefail
tool=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen

# The libraries the dynamic loader opens, as LD_DEBUG=files reports them.
opened() { LD_DEBUG=files "$tool" "$@" 2>&1 >/dev/null | grep -o 'file=[^ ]*' | sort -u; }
opened --entry 0 --seed 1 --plot "$work/plot.png" >"$work/plot.libs"
grep -q 'libQt6Charts' "$work/plot.libs" || fail "--plot does not load Qt Charts"
for args in "--version" "--entry 0 --seed 1 --stats"; do
    # shellcheck disable=SC2086
    opened $args >"$work/libs"
    if grep -E 'libQt6(Charts|Widgets|OpenGL)|haftperlen-plots' "$work/libs"; then
        fail "$args loads the libraries above"
    fi
done

# A copy of the tool with no module beside it or in ../lib/haftperlen.
mkdir -p "$work/alone/bin"
cp "$tool" "$work/alone/bin/"
copy="$work/alone/bin/$(basename "$tool")"
"$copy" --entry 0 --seed 1 --jsonl "$work/runs.jsonl" >/dev/null
for args in "--entry 0 --seed 1 --png $work/alone/run.png --plot $work/alone/plot.png" \
    "summarize $work/runs.jsonl --plot $work/alone/plot.png"; do
    status=0
    # shellcheck disable=SC2086
    "$copy" $args >"$work/out" 2>"$work/err" || status=$?
    [ "$status" -eq 1 ] || fail "$args without the module: exit status $status"
    [ "$(wc -l <"$work/err")" -eq 1 ] || { cat "$work/err" >&2; fail "$args: not one line"; }
    grep -q 'libhaftperlen-plots.so' "$work/err" || fail "$args: the line does not name the module"
    [ ! -s "$work/out" ] || fail "$args wrote to standard output"
    [ "$(ls "$work/alone")" = bin ] || fail "$args wrote $(ls "$work/alone")"
done
echo "plot module checks passed"
