#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The page's tests in headless Chromium: builds the site (make web) and runs
# page_test.py against it. Skipped (77) only where the toolchain or the
# browser is not installed: scripts/install-deps.sh --tests installs them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
missing=()
for tool in clang++-19 wasm-ld-19 chromium chromedriver; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
/usr/bin/python3 -c 'import selenium, pytest' 2>/dev/null || missing+=(python3-selenium/pytest)
if [ ${#missing[@]} -gt 0 ]; then
    echo "skipped: not installed: ${missing[*]} (scripts/install-deps.sh --tests)"
    exit 77
fi
make -C "$source_dir" --no-print-directory web >/dev/null
export HAFTPERLEN_SITE=${HAFTPERLEN_SITE:-$source_dir/build/web}
exec /usr/bin/python3 -m pytest -q -p no:cacheprovider "$here/page_test.py"
