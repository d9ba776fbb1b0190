#!/usr/bin/env bash
# Installs the build into a DESTDIR and checks what a desktop expects there:
# exactly the listed files, a valid menu entry and AppStream metadata that
# name the installed program and icon, icons of their sizes, manual pages
# that render, and nothing that points back into the build or source tree.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
here=$(dirname "$0")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
DESTDIR="$work/root" cmake --install "$build" --prefix /usr >"$work/install.log"
usr="$work/root/usr"
fail() { echo "FAIL: $*" >&2; exit 1; }

# Exactly the listed files.
(cd "$usr" && find . -type f | sed 's|^\./||' | sort) >"$work/installed"
sort "$here/installed-files.txt" >"$work/expected"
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

# Each PNG icon has its folder's size; the scalable one is a grown aggregate.
for png in "$usr"/share/icons/hicolor/*x*/apps/$app.png; do
    size=$(basename "$(dirname "$(dirname "$png")")")
    [ "$(identify -format '%wx%h' "$png")" = "$size" ] || fail "$png is not $size"
done
[ "$(grep -c '<circle\|<ellipse' "$usr/share/icons/hicolor/scalable/apps/$app.svg")" -gt 10 ] ||
    fail "the scalable icon holds no aggregate"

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

# The installed tool finds its plotting module in its own library folder.
QT_QPA_PLATFORM=offscreen "$usr/bin/haftperlen-cli" --entry 0 --seed 1 --plot "$work/plot.png" ||
    fail "the installed tool cannot plot"
[ -s "$work/plot.png" ] || fail "the installed tool wrote no plot"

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
echo "install checks passed"
