#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a DESTDIR and checks what a desktop expects there:
# exactly the listed files, a valid menu entry and AppStream metadata that
# name the installed program, icon and licence, icons of their sizes that
# read, manual pages that render and say what the tool does, and nothing
# that points back into the build or source tree. Then installs into a
# prefix and uninstalls as the manual says: nothing may be left.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
here=$(dirname "$0")
# shellcheck source=tests/recipe.sh
source "$here/../recipe.sh"

work=$(mktemp -d)
# An install writes its notes into the build; keep a user's own.
notes=(install_manifest.txt install_folders.txt)
for note in "${notes[@]}"; do
    [ ! -e "$build/$note" ] || mv "$build/$note" "$work/$note.kept"
done
restore() {
    for note in "${notes[@]}"; do
        if [ -e "$work/$note.kept" ]; then cp -p "$work/$note.kept" "$build/$note"; else rm -f "$build/$note"; fi
    done
    rm -rf "$work"
}
trap restore EXIT
DESTDIR="$work/root" cmake --install "$build" --prefix /usr >"$work/install.log"
usr="$work/root/usr"
fail() { echo "FAIL: $*" >&2; exit 1; }

# Exactly the listed files, and the manual's.
(cd "$usr" && find . -type f | sed 's|^\./||' | sort) >"$work/installed"
"$here/expected-files.sh" "$source" >"$work/expected"
diff -u "$work/expected" "$work/installed" || fail "installed files differ from the list"

app=org.haftperlen.Haftperlen
desktop="$usr/share/applications/$app.desktop"
metainfo="$usr/share/metainfo/$app.metainfo.xml"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"

# The entry starts the installed program and shows the installed icon.
grep -qx "Exec=haftperlen" "$desktop" || fail "Exec is not haftperlen"
[ -x "$usr/bin/haftperlen" ] || fail "no executable haftperlen"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon named $icon"
grep -q "<launchable type=\"desktop-id\">$app.desktop</launchable>" "$metainfo" ||
    fail "the metadata does not launch $app.desktop"
grep -q '<screenshot type="default">' "$metainfo" || fail "no screenshot in the metadata"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" ||
    fail "the metadata names no GPL-3.0-or-later licence"
# One main category, so that menus list the entry once.
main=$(sed -n 's/^Categories=//p' "$desktop" | tr ';' '\n' |
    grep -cxE 'AudioVideo|Audio|Video|Development|Education|Game|Graphics|Network|Office|Science|Settings|System|Utility' || true)
[ "$main" = 1 ] || fail "the entry has $main main categories: $(grep ^Categories= "$desktop")"

# Each PNG icon has its folder's size; the scalable one is a grown aggregate.
for png in "$usr"/share/icons/hicolor/*x*/apps/$app.png; do
    size=$(basename "$(dirname "$(dirname "$png")")")
    [ "$(identify -format '%wx%h' "$png")" = "$size" ] || fail "$png is not $size"
done
[ "$(grep -c '<circle\|<ellipse' "$usr/share/icons/hicolor/scalable/apps/$app.svg")" -gt 10 ] ||
    fail "the scalable icon holds no aggregate"
# The aggregate fits the 256 px icon with a margin: its outermost rows and
# columns are transparent, and it still fills most of the icon.
icon256="$usr/share/icons/hicolor/256x256/apps/$app.png"
edge=$(convert "$icon256" -alpha extract -fill black -draw 'rectangle 1,1 254,254' -format '%[fx:maxima]' info:)
[ "$edge" = 0 ] || fail "the 256 px icon reaches its edge"
extent=$(convert "$icon256" -trim -format '%[fx:max(w,h)]' info:)
[ "$extent" -ge 192 ] || fail "the 256 px icon's aggregate spans $extent px only"
# The smallest icons show whole red discs, not a pink blur.
for size in 16 24 32; do
    red=$(convert "$usr/share/icons/hicolor/${size}x${size}/apps/$app.png" -channel RGBA \
        -fx 'a > 0.99 && r > 0.8 && g < 0.25 && b < 0.25' -format '%[fx:round(mean.r*w*h)]' info:)
    [ "$red" -ge $((size * size / 16)) ] || fail "the $size px icon has $red solid red pixels"
done

# The manual pages render without a warning.
for page in haftperlen haftperlen-cli; do
    MANWIDTH=80 man --warnings -l "$usr/share/man/man1/$page.1.gz" >"$work/$page.txt" 2>"$work/$page.err" ||
        fail "man -l $page"
    [ ! -s "$work/$page.err" ] || { cat "$work/$page.err" >&2; fail "man -l $page warns"; }
    grep -q '^NAME' "$work/$page.txt" || fail "$page: no NAME section"
    grep -q -- '--help' "$work/$page.txt" || fail "$page: no --help"
done
grep -q -- '--seed' "$work/haftperlen.txt" || fail "haftperlen(1) lacks --seed"
grep -q -- '--svg' "$work/haftperlen-cli.txt" || fail "haftperlen-cli(1) lacks --svg"

# The manual says what the installed tool does: its SVG holds a circle per
# disc, and summarize's refusals exit with status 1, as a failed write does.
"$usr/bin/haftperlen-cli" --entry 0 --seed 1 --limit 20 --svg "$work/discs.svg"
[ "$(grep -c '<circle' "$work/discs.svg")" = 21 ] || fail "the SVG holds no circle per disc"
# Read on one long line, without hyphenation.
cli_text=$(MANWIDTH=2000 man -l "$usr/share/man/man1/haftperlen-cli.1.gz" 2>/dev/null | tr -s ' \n' '  ')
grep -q 'every disc as one circle each' <<<"$cli_text" ||
    fail "haftperlen-cli(1) does not say circle"
echo 'not a record' >"$work/bad.jsonl"
status=0
"$usr/bin/haftperlen-cli" summarize "$work/bad.jsonl" >/dev/null 2>&1 || status=$?
[ "$status" = 1 ] || fail "summarize refused a bad record with status $status"
grep -q ' 1 An output could not be written, or summarize refused' <<<"$cli_text" ||
    fail "haftperlen-cli(1) does not give summarize's refusals status 1"

# Nothing points into the build or source tree: no path in any file, no run
# path in the programs. Debugging information, where a build has it, names
# the sources by design and is left out of the search.
cp -a "$work/root" "$work/searched"
for program in "$work/searched/usr/bin/"* "$work/searched/usr/lib/haftperlen/"*; do
    strip --strip-debug "$program"
    if readelf -d "$program" | grep -E 'RPATH|RUNPATH'; then
        fail "$(basename "$program") has a run path"
    fi
done
for tree in "$build" "$source"; do
    if grep -rl --binary-files=text -F "$tree" "$work/searched"; then
        fail "the files above name $tree"
    fi
done

# The manual's install into a prefix and its uninstall: the files the install
# wrote, then the folders it made, and not the folders that were there before
# (an empty bin/ and share/man/man1/, as on a fresh system).
prefix="$work/prefix"
mkdir -p "$prefix/bin" "$prefix/share/man/man1" "$prefix/share/empty"
(cd "$prefix" && find . | sort) >"$work/before"
cmake --install "$build" --prefix "$prefix" >"$work/prefix-install.log"
[ -x "$prefix/bin/haftperlen-cli" ] || fail "nothing installed into $prefix"
recipe=$(recipe_after "prefix install recipe" "$source/docs/install.md") || fail "no install recipe in the manual"
uninstall=$(grep -E '^sudo xargs .*install_(manifest|folders)\.txt' <<<"$recipe" | sed 's/^sudo //; s/ *#.*//')
[ "$(wc -l <<<"$uninstall")" = 2 ] || fail "the manual's two uninstall lines are not found: $uninstall"
eval "${uninstall//build\/release/$build}" || fail "the manual's uninstall failed"
(cd "$prefix" && find . | sort) >"$work/after"
diff -u "$work/before" "$work/after" || fail "the uninstall left the prefix otherwise than it found it"
echo "install checks passed"
