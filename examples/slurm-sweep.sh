#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A finite-size sweep as a Slurm job array: runs of radius 1 at each count of
# COUNTS, SHARDS shards of RUNS runs per count, seeds FIRST, FIRST+1, ...
# Array task K grows one (count, shard) pair: count number K / SHARDS of
# COUNTS, shard K % SHARDS, seeds from FIRST + (K % SHARDS) * RUNS, into
# sweep-COUNT-SEED.jsonl. The whole sweep is the array 0 to (counts x SHARDS) - 1.
# Afterwards: haftperlen-cli summarize sweep-*.jsonl --plot sweep.png > sweep.jsonl
#
#   sbatch examples/slurm-sweep.sh        # 7 counts, 10^3 to 10^6, 4 x 25 runs each
#   sbatch --array=0-5 --export=ALL,COUNTS="1000 10000 100000",SHARDS=2,RUNS=50 examples/slurm-sweep.sh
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

read -r -a counts <<<"${COUNTS:-1000 3000 10000 30000 100000 300000 1000000}"
SHARDS=${SHARDS:-4}
RUNS=${RUNS:-25}
FIRST=${FIRST:-1}
task=${SLURM_ARRAY_TASK_ID:?run this script with sbatch, as an array job}

# An array longer than the sweep would grow pairs it does not have: every task
# of it refuses, before growing anything. (A shorter one, to grow some pairs
# again, is fine.)
tasks=$((${#counts[@]} * SHARDS))
if [ "${SLURM_ARRAY_TASK_MAX:-$task}" -ge "$tasks" ]; then
    echo "the sweep is ${#counts[@]} counts x $SHARDS shards: submit it with --array=0-$((tasks - 1))" >&2
    exit 2
fi
count=${counts[task / SHARDS]}
seed=$((FIRST + task % SHARDS * RUNS))

haftperlen-cli --count "$count" --radius 1 --seed "$seed" --runs "$RUNS" \
    --jobs "${SLURM_CPUS_PER_TASK:-1}" --jsonl "sweep-$count-$seed.jsonl"
