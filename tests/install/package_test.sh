#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages from the build with CPack, as `make package` does,
# and checks their metadata and contents: haftperlen-cli holds the tool, its
# plotting module and manual page and depends on no desktop integration, so a
# compute node can install it alone; haftperlen holds the window and the manual and depends
# on the tool; together they hold the installed files under /usr. Each has
# the build's version, library dependencies that dpkg-shlibdeps found, a
# machine-readable copyright, a changelog, description lines that fit 80
# columns and no maintainer scripts; python3-haftperlen holds the Python
# module, depends on Python and NumPy and nothing of the other two. Where lintian is installed, it has
# nothing to say above the level of information.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
here=$(dirname "$0")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)

# A package's field, and its Depends as one package name per line.
field() { dpkg-deb --field "$1" "$2"; }
depends() { field "$1" Depends | tr ',' '\n' | sed 's/([^)]*)//g; s/ //g'; }

for package in haftperlen-cli haftperlen; do
    deb="$work/${package}_${version}_${arch}.deb"
    [ -f "$deb" ] || { ls "$work" >&2; fail "no $deb"; }
    dpkg-deb --info "$deb"
    [ "$(field "$deb" Package)" = "$package" ] || fail "$package: package name"
    [ "$(field "$deb" Version)" = "$version" ] || fail "$package: version"
    [ "$(field "$deb" Architecture)" = "$arch" ] || fail "$package: architecture"
    [ -n "$(field "$deb" Maintainer)" ] || fail "$package: no maintainer"
    [ -n "$(field "$deb" Description)" ] || fail "$package: no description"
    [ -z "$(field "$deb" Recommends)" ] || fail "$package recommends $(field "$deb" Recommends)"
    # Debian shows the description in 80 columns, its lines indented by one.
    if dpkg-deb --field "$deb" Description | awk 'length > 80 { print; bad = 1 } END { exit !bad }'; then
        fail "$package: description lines longer than 80 characters"
    fi
    # No maintainer scripts: the module is loaded by its path, the linker's
    # cache has nothing to learn (ldconfig).
    dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort >"$work/control"
    printf '%s\n' control md5sums >"$work/control-expected"
    diff -u "$work/control-expected" "$work/control" || fail "$package: control files beyond control and md5sums"
    # The libraries the programs link, as dpkg-shlibdeps names them, with versions.
    listed=$(field "$deb" Depends | tr -d ' ' | tr ',' '\n')
    for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6svg6; do
        grep -qF "$library(>=" <<<"$listed" || fail "$package: Depends lacks $library: $listed"
    done

    # A licence in Debian's machine-readable format, and a Debian changelog
    # of this version; native packages name it changelog.gz.
    mkdir "$work/$package"
    dpkg-deb --extract "$deb" "$work/$package"
    doc="$work/$package/usr/share/doc/$package"
    head -1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "$package: the copyright is not machine-readable"
    grep -qx 'License: GPL-3+' "$doc/copyright" || fail "$package: the copyright names no GPL-3+"
    zcat "$doc/changelog.gz" >"$work/changelog"
    [ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
        fail "$package: the changelog is not of version $version"
    [ "$(dpkg-parsechangelog -l "$work/changelog" -S Source)" = haftperlen ] || fail "$package: changelog source"
done
cli="$work/haftperlen-cli_${version}_${arch}.deb"
window="$work/haftperlen_${version}_${arch}.deb"

# The window's package brings the tool of its version; the tool's package
# brings neither the window nor, through the libraries' own dependencies
# (recommendations left out, as a node installs it), any desktop
# integration: no GTK platform theme, no extra platform plugins, no GTK.
grep -qF "haftperlen-cli (= $version)" <<<"$(field "$window" Depends)" ||
    fail "the window's package does not depend on haftperlen-cli (= $version)"
grep -qx libqt6widgets6 <(depends "$window") || fail "the window's package lacks libqt6widgets6"
if depends "$cli" | grep -x haftperlen; then fail "the tool's package depends on the window's"; fi
apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
    --no-enhances $(depends "$cli") >"$work/apt-cache" || fail "apt-cache depends (is the package list there?)"
# Every name there, dependencies apt does not know included, and the
# package's own.
{ awk '{ print $NF }' "$work/apt-cache" | tr -d '<>'; depends "$cli"; } | sort -u >"$work/closure"
[ "$(wc -l <"$work/closure")" -gt 10 ] || fail "apt-cache found no dependencies of the tool's package"
if grep -xE 'haftperlen|qt6-gtk-platformtheme|qt6-qpa-plugins|libgtk-3-0|libgtk-4-1' "$work/closure"; then
    fail "installing haftperlen-cli would pull the packages above"
fi

# Each package holds its own part of the installed files; together, all.
contents() { dpkg-deb --contents "$1" | awk '$1 !~ /^d/ {sub(/^\.\/usr\//, "", $6); print $6}' | sort; }
contents "$cli" >"$work/packaged-cli"
printf '%s\n' bin/haftperlen-cli lib/haftperlen/libhaftperlen-plots.so share/man/man1/haftperlen-cli.1.gz \
    share/doc/haftperlen-cli/copyright share/doc/haftperlen-cli/changelog.gz | sort >"$work/expected-cli"
diff -u "$work/expected-cli" "$work/packaged-cli" || fail "the tool's package holds other files"
# The Python module's package: the package and its extension, for the
# interpreter it was built for, with NumPy; grown from the extracted files,
# the owner's check run.
python="$work/python3-haftperlen_${version}_${arch}.deb"
[ -f "$python" ] || fail "no $python"
[ "$(field "$python" Package)" = python3-haftperlen ] || fail "python3-haftperlen: package name"
[ "$(field "$python" Version)" = "$version" ] || fail "python3-haftperlen: version"
python_depends=$(depends "$python")
for needed in python3 python3-numpy libc6 libstdc++6; do
    grep -qx "$needed" <<<"$python_depends" || fail "python3-haftperlen: Depends lacks $needed"
done
if grep -E '^(libqt6|haftperlen)' <<<"$python_depends"; then fail "python3-haftperlen depends on the above"; fi
# What read_jsonl(..., pandas=True) and the packaged example need, suggested.
for suggested in python3-pandas python3-matplotlib; do
    field "$python" Suggests | tr ',' '\n' | tr -d ' ' | grep -qx "$suggested" ||
        fail "python3-haftperlen: Suggests lacks $suggested"
done
dpkg-deb --ctrl-tarfile "$python" | tar -t | sed 's|^\./||' | grep -v '^$' | sort >"$work/control"
diff -u "$work/control-expected" "$work/control" || fail "python3-haftperlen: control files beyond control and md5sums"
contents "$python" >"$work/packaged-python"
mkdir "$work/python3-haftperlen"
dpkg-deb --extract "$python" "$work/python3-haftperlen"
hash=$(cd "$work" && PYTHONPATH="$work/python3-haftperlen/usr/lib/python3/dist-packages" /usr/bin/python3 -c \
    'import haftperlen; print(haftperlen.grow(entry=3, seed=4).state_hash)') || fail "the packaged module does not grow"
[ "$hash" = ec767e631a9cfc02 ] || fail "the packaged module grows $hash"

contents "$window" | sort - "$work/packaged-cli" "$work/packaged-python" >"$work/packaged"
"$here/expected-files.sh" "$source" >"$work/expected"
diff -u "$work/expected" "$work/packaged" || fail "packaged files differ from the list"
dpkg-deb --contents "$window" >"$work/contents-window"
grep -qE '^-rwxr-xr-x root/root .* \./usr/bin/haftperlen$' "$work/contents-window" ||
    fail "haftperlen is not an executable owned by root"

# lintian is large (Perl and its modules); where it is installed, it is asked.
if command -v lintian >/dev/null; then
    lintian --fail-on error,warning "$cli" "$window" ||
        fail "lintian"
else
    echo "lintian is not installed: its check is left out"
fi
echo "package checks passed"
