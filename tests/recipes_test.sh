#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the README's GNU parallel recipe on this machine, and the Slurm example
# as two array tasks by hand, and checks that summarize gives the summary of
# the same runs in one process, the timing fields excepted.
# Usage: recipes_test.sh README HAFTPERLEN_CLI SLURM_SCRIPT
set -euo pipefail
readme=$(realpath "$1")
cli=$(realpath "$2")
slurm=$(realpath "$3")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/parallel" "$work/slurm"
ln -s "$cli" "$work/bin/haftperlen-cli"
export PATH="$work/bin:$PATH"

untimed() { sed -E 's/"(seconds|runs_per_second)": [0-9.]+/"\1": _/g' "$1"; }

# The code block after the marker, as the README gives it, for a smaller
# ensemble: entry 0, shards of 40 runs, 160 in all.
recipe=$(awk '/<!-- parallel recipe -->/ { marked = 1; next }
              marked && /^```sh/ { inside = 1; next }
              inside && /^```/ { exit }
              inside' "$readme")
[ -n "$recipe" ] || { echo "no parallel recipe in $readme" >&2; exit 1; }
small=$(printf '%s\n' "$recipe" | sed -E -e 's/--entry 3/--entry 0/g' -e 's/\b250\b/40/g' -e 's/\b1000\b/160/g')
printf 'recipe as run:\n%s\n' "$small"
cd "$work/parallel"
bash -euo pipefail -c "$small"
ls part-*.jsonl
[ "$(ls part-*.jsonl | wc -l)" -eq 4 ] || { echo "expected 4 shards" >&2; exit 1; }
haftperlen-cli --entry 0 --seed 1 --runs 160 --summary > one-process.json
diff <(untimed one-process.json) <(untimed summary.json)
grep -q '"runs": 160,' summary.json

cd "$work/slurm"
for task in 0 1; do
    SLURM_ARRAY_TASK_ID=$task SLURM_CPUS_PER_TASK=2 ENTRY=0 RUNS=30 FIRST=5 bash "$slurm"
done
haftperlen-cli summarize part-*.jsonl > summary.json
haftperlen-cli --entry 0 --seed 5 --runs 60 --summary > one-process.json
diff <(untimed one-process.json) <(untimed summary.json)
echo "both recipes give the one-process summary"
