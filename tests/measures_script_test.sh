#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the manual's script that recomputes the measures from a run's CSV and
# checks every measure it prints against the tool's record of the same run:
# each number to 1e-9 relative (the sums run in the same order, so they
# agree far closer), each list point by point, each count exactly.
# Usage: measures_script_test.sh PAGE HAFTPERLEN_CLI
set -euo pipefail
page=$(realpath "$1")
# shellcheck source=tests/recipe.sh
source "$(dirname "$0")/recipe.sh"
cli=$(realpath "$2")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The Python between the heredoc's markers of the block after the marker.
recipe=$(recipe_after "measures script" "$page")
awk '/^cat > measures.py <<.PY.$/ { inside = 1; next }
     inside && /^PY$/ { exit }
     inside' <<<"$recipe" > measures.py
[ -s measures.py ] || { echo "no measures script in $page" >&2; exit 1; }

# entry RADIUS LIMIT SEED: a run cut short and whole runs of two entries.
for run in "3 1 1500 7" "0 5 0 3" "1 3 2500 11"; do
    read -r entry radius limit seed <<< "$run"
    limited=()
    [ "$limit" -eq 0 ] || limited=(--limit "$limit")
    "$cli" --entry "$entry" --seed "$seed" "${limited[@]}" --csv run.csv --stats --profile > record.json
    python3 measures.py run.csv "$radius" > mine.json
    python3 - record.json mine.json "entry $entry, limit $limit, seed $seed" <<'PY'
import json, math, sys
record = json.load(open(sys.argv[1])); mine = json.load(open(sys.argv[2])); name = sys.argv[3]
# Every measure the record carries: max_distance and all that follows seconds
# (profile_outer_radius among them only with a profile).
order = list(record)
keys = ["max_distance"] + order[order.index("seconds") + 1:]
def same(a, b, where):
    if isinstance(a, dict):
        assert isinstance(b, dict) and a.keys() == b.keys(), f"{where}: {a} against {b}"
        for k in a: same(a[k], b[k], f"{where}.{k}")
    elif isinstance(a, list):
        assert isinstance(b, list) and len(a) == len(b), f"{where}: {len(a)} points against {b}"
        for i, (u, v) in enumerate(zip(a, b)): same(u, v, f"{where}[{i}]")
    elif a is None or b is None or isinstance(a, int) and isinstance(b, int):
        assert a == b, f"{where}: {a} against {b}"
    else:
        assert abs(a - b) <= 1e-9 * abs(b), f"{where}: {a} against {b}"
for k in keys:
    assert k in record and k in mine, f"{name}: {k} missing"
    same(mine[k], record[k], f"{name}: {k}")
for k in ["local_slope_mass_radius", "local_slope_growth", "rg_curve", "active_zone", "correlation",
          "active_width", "lacunarity"]:
    assert record[k], f"{name}: {k} is empty"
print(f"{name}: {len(keys)} measures agree, overlaps {record['overlaps']} of {record['count']}")
PY
done
