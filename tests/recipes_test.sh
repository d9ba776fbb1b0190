#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the manual's GNU parallel recipes on this machine, an ensemble and a
# finite-size sweep, and the Slurm examples as array tasks by hand, and checks
# that summarize gives the summary of the same runs in one process, the timing
# fields excepted; the sweep's one per count, and its plot.
# Usage: recipes_test.sh PAGE HAFTPERLEN_CLI SLURM_SCRIPT SLURM_SWEEP_SCRIPT SWEEP_FIGURE_SCRIPT
set -euo pipefail
page=$(realpath "$1")
cli=$(realpath "$2")
slurm=$(realpath "$3")
slurm_sweep=$(realpath "$4")
figure_script=$(realpath "$5")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/parallel" "$work/slurm" "$work/sweep" "$work/slurm-sweep"
ln -s "$cli" "$work/bin/haftperlen-cli"
export PATH="$work/bin:$PATH"

# shellcheck source=tests/recipe.sh
source "$(dirname "$0")/recipe.sh"

# A sweep's summary (standard input) against the one-process summary of the
# same runs, for each count of COUNTS: one line per count, in order.
check_sweep() {
    local first=$1 runs=$2 counts=$3 n line=0
    local -a lines
    mapfile -t lines
    [ "${#lines[@]}" -eq "$(wc -w <<<"$counts")" ] ||
        { echo "expected one summary per count of $counts, got ${#lines[@]} lines" >&2; exit 1; }
    for n in $counts; do
        # A field a line, so that a difference shows which.
        diff <(haftperlen-cli --count "$n" --radius 1 --seed "$first" --runs "$runs" --summary |
            untimed /dev/stdin | tr , '\n') <(printf '%s\n' "${lines[line]}" | unswept /dev/stdin | untimed /dev/stdin | tr , '\n') ||
            { echo "the sweep's summary of count $n is not the one-process summary" >&2; exit 1; }
        line=$((line + 1))
    done
}

# The ensemble recipe, for a smaller ensemble: entry 0, shards of 40 runs, 160
# in all.
recipe=$(recipe_after "parallel recipe" "$page")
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

# The sweep recipe, for counts of 200 and 400 in two shards of 3 runs: one
# summary per count, and the plot. The manual's figure was made by a
# script that runs this recipe line for line.
recipe=$(recipe_after "parallel sweep recipe" "$page")
while IFS= read -r line; do
    grep -qxF -- "$line" "$figure_script" ||
        { echo "$figure_script does not run the manual's sweep recipe: no line $line" >&2; exit 1; }
done <<<"$recipe"
small=$(printf '%s\n' "$recipe" | sed -E -e 's/::: 1000000 300000 100000 30000 10000 3000 1000 :::/::: 400 200 :::/' \
    -e 's/--runs 50/--runs 3/' -e 's/::: 1 51$/::: 1 4/')
[[ $small == *"::: 400 200 ::: 1 4"* && $small == *"--runs 3"* ]] ||
    { echo "the sweep recipe is not the one this test knows" >&2; exit 1; }
printf 'recipe as run:\n%s\n' "$small"
cd "$work/sweep"
bash -euo pipefail -c "$small"
check_sweep 1 6 "200 400" <sweep.jsonl
[ "$(head -c 8 sweep.png | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || { echo "sweep.png is no PNG" >&2; exit 1; }

# The Slurm sweep: array tasks 0..5 are counts 200 and 400 in three shards of
# 2 runs from seed 5 (as many shards as counts would hide a mapping that
# mixes the two up).
cd "$work/slurm-sweep"
for task in 0 1 2 3 4 5; do
    SLURM_ARRAY_TASK_ID=$task SLURM_ARRAY_TASK_MAX=5 COUNTS="200 400" SHARDS=3 RUNS=2 FIRST=5 bash "$slurm_sweep"
done
ls
haftperlen-cli summarize sweep-*.jsonl | check_sweep 5 6 "200 400"
# An array past the sweep's last pair: every task refuses before growing.
status=0
SLURM_ARRAY_TASK_ID=0 SLURM_ARRAY_TASK_MAX=6 COUNTS="200 400" SHARDS=3 RUNS=2 FIRST=100 \
    bash "$slurm_sweep" 2>refused.txt || status=$?
cat refused.txt
if [ "$status" -ne 2 ] || ! grep -q -- 'submit it with --array=0-5' refused.txt || [ -e sweep-200-100.jsonl ]; then
    echo "a task of an array longer than the sweep did not refuse" >&2
    exit 1
fi
# Settings no sweep can have: each task refuses (status 2) with a line naming
# the setting, before growing anything. Then FIRST=08 is seed 8, and
# PRECISION reaches the tool.
# A "+" in a setting is a space.
while IFS='|' read -r settings words; do
    read -r -a assignments <<<"$settings"
    status=0
    env -u COUNTS -u SHARDS -u RUNS -u FIRST -u PRECISION -u SLURM_ARRAY_TASK_MAX \
        SLURM_ARRAY_TASK_ID=0 COUNTS="200 400" SHARDS=2 RUNS=1 "${assignments[@]//+/ }" \
        bash "$slurm_sweep" >/dev/null 2>refused.txt || status=$?
    if [ "$status" -ne 2 ] || ! grep -qF -- "$words" refused.txt || [ "$(wc -l <refused.txt)" -ne 1 ] ||
        compgen -G 'sweep-*-1.jsonl' >/dev/null; then
        echo "slurm-sweep.sh with $settings: status $status, not a refusal with '$words':" >&2
        cat refused.txt >&2
        exit 1
    fi
done <<'SETTINGS'
SHARDS=0|SHARDS must be a whole number of at least 1, not '0'
SHARDS=x|SHARDS must be a whole number of at least 1, not 'x'
RUNS=-3|RUNS must be a whole number of at least 1, not '-3'
FIRST=0x10|FIRST must be a whole number of at least 0, not '0x10'
COUNTS=|COUNTS is empty
COUNTS=1e3|a count in COUNTS must be a whole number of at least 1, not '1e3'
COUNTS=1000+01000|COUNTS holds 1000 twice
SLURM_ARRAY_TASK_ID=-1|SLURM_ARRAY_TASK_ID must be a whole number of at least 0, not '-1'
SLURM_ARRAY_TASK_ID=4|submit it with --array=0-3
SLURM_ARRAY_TASK_ID=|run this script with sbatch
PRECISION=half|PRECISION must be single or double, not 'half'
FIRST=4294967295 RUNS=2|the seeds of task 0, 4294967295 to 4294967296, pass 4294967295
SETTINGS
mkdir "$work/slurm-sweep-settings"
cd "$work/slurm-sweep-settings"
SLURM_ARRAY_TASK_ID=1 COUNTS="200 0300" SHARDS=2 RUNS=1 FIRST=08 PRECISION=double bash "$slurm_sweep"
[ -e sweep-200-9.jsonl ] && grep -q '"count": 200, .*"precision": "double"' sweep-200-9.jsonl ||
    { echo "FIRST=08 did not start at seed 8, or PRECISION=double did not reach the tool" >&2; ls >&2; exit 1; }
echo "the recipes give the one-process summaries"
