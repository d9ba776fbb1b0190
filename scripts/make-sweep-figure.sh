#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes docs/sweep.png and docs/sweep.tsv, the finite-size sweep of the
# manual's docs/ensembles.md: 100 runs of radius 1 (seeds 1..100) at counts
# 10^3 to 10^6, grown with its GNU parallel recipe in a temporary folder,
# summarized and plotted. Prints the wall time of each step and the table the
# page shows.
# Usage: scripts/make-sweep-figure.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
export PATH="$build/cli:$PATH"
docs=$PWD/docs
mkdir -p "$docs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The manual's recipe, line for line (a test holds them to it). {1} and {2}
# are parallel's.
start=$EPOCHREALTIME
# shellcheck disable=SC1083
parallel haftperlen-cli --count {1} --radius 1 --seed {2} --runs 50 --jobs 1 --jsonl 'sweep-{1}-{2}.jsonl' \
    ::: 1000000 300000 100000 30000 10000 3000 1000 ::: 1 51
grown=$EPOCHREALTIME
haftperlen-cli summarize sweep-*.jsonl --plot sweep.png > sweep.jsonl
summarized=$EPOCHREALTIME
awk -v a="$start" -v b="$grown" -v c="$summarized" \
    'BEGIN { printf "grown in %.1f s, summarized and plotted in %.1f s\n", b - a, c - b }'

echo "CPU time (user, system), of this shell and then of all it ran:"
times

# Per count: the runs, the largest radius all of them reached, the mean local
# slope of N(r) there and the mean d_mass_radius, each with its standard error.
python3 - sweep.jsonl >sweep.tsv <<'PY'
import json, sys
print("count\truns\tr\tlocal_slope\tse\td_mass_radius\tse")
for line in open(sys.argv[1]):
    g = json.loads(line)
    s = [p for p in g["local_slope_mass_radius"] if p["runs"] == g["runs"]][-1]
    d = g["d_mass_radius"]
    print(f"{g['count']}\t{g['runs']}\t{s['r']:.1f}\t{s['mean']:.4f}\t{s['se']:.4f}\t{d['mean']:.4f}\t{d['se']:.4f}")
PY
cp sweep.png sweep.tsv "$docs/"
cat sweep.tsv
echo "wrote docs/sweep.png and docs/sweep.tsv"
