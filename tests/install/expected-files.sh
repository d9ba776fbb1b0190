#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The files a whole install holds under its prefix, sorted: those listed in
# installed-files.txt, and the manual's, which follow docs/: a page for each
# .md file, every other file as it is (the theme's own files are listed).
# Usage: expected-files.sh SOURCE_DIR
set -euo pipefail
source=$(realpath "$1")
here=$(dirname "$0")
{
    cat "$here/installed-files.txt"
    (cd "$source/docs" && find . -type f | sed 's|^\./||; s|\.md$|.html|; s|^|share/haftperlen/web/manual/|')
} | sort
