#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# An ensemble as a Slurm job array: array task K grows RUNS runs from seed
# FIRST + K * RUNS on the task's cores and writes them to part-K.jsonl.
# Afterwards: haftperlen-cli summarize part-*.jsonl > summary.json
#
#   sbatch examples/slurm-array.sh                          # 16 tasks x 1000 runs of entry 3
#   sbatch --export=ALL,ENTRY=2,RUNS=500 examples/slurm-array.sh
#
# haftperlen-cli must be on the PATH of the compute nodes.
#SBATCH --job-name=haftperlen
#SBATCH --array=0-15
#SBATCH --cpus-per-task=4
#SBATCH --time=01:00:00
#SBATCH --output=haftperlen-%A_%a.log
set -euo pipefail

ENTRY=${ENTRY:-3}
FIRST=${FIRST:-1}
RUNS=${RUNS:-1000}
task=${SLURM_ARRAY_TASK_ID:?run this script with sbatch, as an array job}

haftperlen-cli --entry "$ENTRY" --seed $((FIRST + task * RUNS)) --runs "$RUNS" \
    --jobs "${SLURM_CPUS_PER_TASK:-1}" --jsonl "part-$task.jsonl"
