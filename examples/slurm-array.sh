#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# An ensemble as a Slurm job array: array task K grows RUNS runs from seed
# FIRST + K * RUNS on the task's cores and writes them to part-K.jsonl.
# Afterwards: haftperlen-cli summarize part-*.jsonl > summary.json
#
#   sbatch examples/slurm-array.sh                          # 16 tasks x 1000 runs of entry 3
#   sbatch --export=ALL,ENTRY=2,RUNS=500 examples/slurm-array.sh
#
# haftperlen-cli must be on the PATH of the compute nodes, and the folder it
# is submitted from on a file system they share: the parts are written there.
# On a site that wants a partition or an account, take a '#' off its line.
#SBATCH --job-name=haftperlen
#SBATCH --array=0-15
#SBATCH --cpus-per-task=4
#SBATCH --time=01:00:00
#SBATCH --output=haftperlen-%A_%a.log
##SBATCH --partition=compute
##SBATCH --account=myproject

# Where the site has the tool as an environment module (before set -u, which
# some module systems do not bear):
# module load haftperlen
set -euo pipefail
command -v haftperlen-cli >/dev/null ||
    { echo "haftperlen-cli is not on the PATH on $(hostname)" >&2; exit 2; }

ENTRY=${ENTRY:-3}
FIRST=${FIRST:-1}
RUNS=${RUNS:-1000}
task=${SLURM_ARRAY_TASK_ID:?run this script with sbatch, as an array job}

haftperlen-cli --entry "$ENTRY" --seed $((FIRST + task * RUNS)) --runs "$RUNS" \
    --jobs "${SLURM_CPUS_PER_TASK:-1}" --jsonl "part-$task.jsonl"
