#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A finite-size sweep as a Slurm job array: runs of radius 1 at each count of
# COUNTS, SHARDS shards of RUNS runs per count, seeds FIRST, FIRST+1, ...,
# in PRECISION (single by default; double for counts above about 6 million,
# which single cannot carry at radius 1).
# Array task K grows one (count, shard) pair: count number K / SHARDS of
# COUNTS, shard K % SHARDS, seeds from FIRST + (K % SHARDS) * RUNS, into
# sweep-COUNT-SEED.jsonl. The whole sweep is the array 0 to (counts x SHARDS) - 1.
# Afterwards: haftperlen-cli summarize sweep-*.jsonl --plot sweep.png > sweep.jsonl
# SHARDS and RUNS are whole numbers from 1, FIRST from 0, all in decimal (08
# is 8); the counts are different whole numbers. A task checks them all, and
# its own number, before it grows anything.
#
#   sbatch examples/slurm-sweep.sh        # 7 counts, 10^3 to 10^6, 4 x 25 runs each
#   sbatch --array=0-5 --export=ALL,COUNTS="1000 10000 100000",SHARDS=2,RUNS=50 examples/slurm-sweep.sh
#   sbatch --array=0-3 --export=ALL,COUNTS="10000000 20000000",SHARDS=2,RUNS=5,PRECISION=double examples/slurm-sweep.sh
#
# haftperlen-cli must be on the PATH of the compute nodes, and the folder it
# is submitted from on a file system they share: the parts are written there.
# On a site that wants a partition or an account, take a '#' off its line.
#SBATCH --job-name=haftperlen-sweep
#SBATCH --array=0-27
#SBATCH --cpus-per-task=1
#SBATCH --time=00:30:00
#SBATCH --output=haftperlen-sweep-%A_%a.log
##SBATCH --partition=compute
##SBATCH --account=myproject

# Where the site has the tool as an environment module (before set -u, which
# some module systems do not bear):
# module load haftperlen
set -euo pipefail
command -v haftperlen-cli >/dev/null ||
    { echo "haftperlen-cli is not on the PATH on $(hostname)" >&2; exit 2; }

refuse() { echo "$*" >&2; exit 2; }
# A whole number in decimal from `least` up: its value without leading zeros
# (bash would read 08 as octal), or a refusal naming the variable.
whole() { # NAME VALUE LEAST
    [[ $2 =~ ^[0-9]+$ ]] && [ ${#2} -le 10 ] && [ $((10#$2)) -ge "$3" ] ||
        refuse "$1 must be a whole number of at least $3, not '$2'"
    echo $((10#$2))
}

read -r -a counts <<<"${COUNTS-1000 3000 10000 30000 100000 300000 1000000}"
[ ${#counts[@]} -gt 0 ] || refuse "COUNTS is empty: give the counts, as COUNTS=\"1000 10000\""
for i in "${!counts[@]}"; do
    counts[i]=$(whole "a count in COUNTS" "${counts[i]}" 1)
done
# Two tasks of one count and shard would write one file.
repeated=$(printf '%s\n' "${counts[@]}" | sort | uniq -d | head -n 1)
[ -z "$repeated" ] || refuse "COUNTS holds $repeated twice: each count once"
SHARDS=$(whole SHARDS "${SHARDS-4}" 1)
RUNS=$(whole RUNS "${RUNS-25}" 1)
FIRST=$(whole FIRST "${FIRST-1}" 0)
PRECISION=${PRECISION-single}
[ "$PRECISION" = single ] || [ "$PRECISION" = double ] ||
    refuse "PRECISION must be single or double, not '$PRECISION'"
[ -n "${SLURM_ARRAY_TASK_ID:-}" ] || refuse "run this script with sbatch, as an array job"
task=$(whole SLURM_ARRAY_TASK_ID "$SLURM_ARRAY_TASK_ID" 0)

# An array longer than the sweep would grow pairs it does not have: every task
# of it refuses, before growing anything. (A shorter one, to grow some pairs
# again, is fine.)
tasks=$((${#counts[@]} * SHARDS))
last=$task
[ -z "${SLURM_ARRAY_TASK_MAX:-}" ] || last=$(whole SLURM_ARRAY_TASK_MAX "$SLURM_ARRAY_TASK_MAX" 0)
[ "$task" -gt "$last" ] && last=$task
if [ "$last" -ge "$tasks" ]; then
    refuse "the sweep is ${#counts[@]} counts x $SHARDS shards: submit it with --array=0-$((tasks - 1))"
fi
count=${counts[task / SHARDS]}
seed=$((FIRST + task % SHARDS * RUNS))
[ $((seed + RUNS - 1)) -le 4294967295 ] ||
    refuse "the seeds of task $task, $seed to $((seed + RUNS - 1)), pass 4294967295"

haftperlen-cli --count "$count" --radius 1 --precision "$PRECISION" --seed "$seed" --runs "$RUNS" \
    --jobs "${SLURM_CPUS_PER_TASK:-1}" --jsonl "sweep-$count-$seed.jsonl"
