#!/usr/bin/env bash
# Builds the Debian package from the build with CPack, as `make package` does,
# and checks its metadata and contents: the installed files under /usr, the
# version of the build, and dependencies that dpkg-shlibdeps found.
# Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
here=$(dirname "$0")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$work/haftperlen_${version}_amd64.deb"
[ -f "$deb" ] || { ls "$work" >&2; fail "no $deb"; }

dpkg-deb --info "$deb" | tee "$work/info"
field() { sed -n "s/^ $1: //p" "$work/info"; }
[ "$(field Package)" = haftperlen ] || fail "package name"
[ "$(field Version)" = "$version" ] || fail "version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"
[ -n "$(field Maintainer)" ] || fail "no maintainer"
[ -n "$(field Description)" ] || fail "no description"
# The libraries the programs link, as dpkg-shlibdeps names them, with versions.
depends=$(field Depends)
listed=$(tr -d ' ' <<<"$depends" | tr ',' '\n')
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6svg6; do
    grep -qF "$library(>=" <<<"$listed" || fail "Depends lacks $library: $depends"
done

dpkg-deb --contents "$deb" | tee "$work/contents"
awk '$1 !~ /^d/ {sub(/^\.\/usr\//, "", $6); print $6}' "$work/contents" | sort >"$work/packaged"
sort "$here/installed-files.txt" >"$work/expected"
diff -u "$work/expected" "$work/packaged" || fail "packaged files differ from the list"
grep -qE '^-rwxr-xr-x root/root .* \./usr/bin/haftperlen$' "$work/contents" ||
    fail "haftperlen is not an executable owned by root"
echo "package checks passed"
