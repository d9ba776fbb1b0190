#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The manual's Slurm recipe under a real scheduler: a one-node cluster of the
# test's own on this machine (munged, slurmctld and slurmd with their own
# key, configuration, state, logs and private ports, all in one temporary
# folder), the example job array submitted with sbatch as three small tasks,
# the parts summarized by the job that waits for the array, and that summary
# compared with the one-process summary of the same seeds, the timing fields
# excepted; then tasks that fail, whose summary job must end without one; then
# the finite-size sweep's array, whose summary job writes one summary per
# count and the plot.
# Every daemon it started is stopped, and so is anything they started, on
# failure too; a process left over fails the test.
# Needs root (slurmd runs jobs as their users); elsewhere it is skipped, but
# under CI it must run.
# Usage: slurm_cluster_test.sh PAGE HAFTPERLEN_CLI SLURM_SCRIPT SLURM_SWEEP_SCRIPT
set -euo pipefail
page=$(realpath "$1")
cli=$(realpath "$2")
slurm=$(realpath "$3")
slurm_sweep=$(realpath "$4")
here=$(dirname "$(realpath "$0")")
# shellcheck source=tests/cluster_support.sh
source "$here/cluster_support.sh"
# shellcheck source=tests/recipe.sh
source "$here/recipe.sh"

[ "$(id -u)" -eq 0 ] || skip "needs root: slurmd starts jobs as their users"
need_commands "munge, slurmctld, slurmd, slurm-client" \
    munged mungekey slurmctld slurmd sbatch sinfo scontrol

# munged wants the folders above its socket open to everyone.
work=$(mktemp -d /tmp/haftperlen-slurm.XXXXXX)
chmod 755 "$work"
mkdir -m 755 "$work/munge" "$work/state" "$work/spool" "$work/log" "$work/bin"
pids=()
stopped=false
# Stops the daemons, the last started first, then anything left of theirs;
# true when nothing was left.
shutdown() {
    $stopped && return 0
    stopped=true
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop_pids "${pids[i]}"; done
    stop_strays
}
on_exit() {
    local status=$?
    shutdown || status=1
    if [ "$status" -ne 0 ]; then
        for f in "$work"/log/*; do
            echo "--- $f" >&2
            tail -n 30 "$f" >&2
        done
    fi
    rm -rf "$work"
    exit "$status"
}
trap on_exit EXIT
trap 'exit 143' TERM INT HUP

# munge: its own key and socket, so that a munged of the machine's, if there
# is one, is left alone.
mungekey --create --bits=1024 --keyfile="$work/munge/munge.key"
munged --foreground --socket="$work/munge/socket" --key-file="$work/munge/munge.key" \
    --log-file="$work/log/munged.log" --pid-file="$work/munge/munged.pid" \
    --seed-file="$work/munge/seed" >"$work/log/munged.out" 2>&1 &
pids+=($!)
wait_until 20 "munged answers" sh -c "munge -S '$work/munge/socket' -n | unmunge -S '$work/munge/socket'"

# This machine as the one node, as slurmd sees it, with less memory than it has.
node=$(slurmd -C | head -n 1)
node_name=$(sed -E 's/^NodeName=([^ ]+).*/\1/' <<<"$node")
node=$(sed -E 's/ RealMemory=[0-9]+/ RealMemory=500/' <<<"$node")
ctld_port=$(free_port)
slurmd_port=$(free_port)
export SLURM_CONF="$work/slurm.conf"
cat >"$SLURM_CONF" <<EOF
ClusterName=haftperlen-test
SlurmctldHost=$node_name(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
MailProg=/bin/true
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
# sbatch --wait polls every 2 s while MinJobAge is short, otherwise at up to 32 s.
MinJobAge=6
$node NodeAddr=127.0.0.1 State=UNKNOWN
PartitionName=test Nodes=$node_name Default=YES MaxTime=INFINITE State=UP
EOF

slurmctld -D >"$work/log/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -N "$node_name" >"$work/log/slurmd.out" 2>&1 &
pids+=($!)
wait_until 60 "slurmctld answers" timeout 10 scontrol ping
wait_until 60 "node $node_name idle" sh -c "timeout 10 sinfo -h -n '$node_name' -o %T | grep -qx idle"
echo "cluster up: node $node_name, slurmctld on port $ctld_port, slurmd on port $slurmd_port"

# haftperlen-cli on the PATH that the jobs get from sbatch (--export=ALL).
ln -s "$cli" "$work/bin/haftperlen-cli"
export PATH="$work/bin:$PATH"

# The manual's two commands after the marker <!-- MARKER --> with the array
# of the example SCRIPT as the tasks ARRAY on one CPU each (the node may have
# no more than two) and EXPORTS; the second command waits until its job, the
# summary, has ended. In the folder NAME, within SECONDS (timeout's 124 when
# not).
run_recipe() {
    local name=$1 marker=$2 script=$3 array=$4 exports=$5 seconds=$6 recipe small
    recipe=$(recipe_after "$marker" "$page") || exit 1
    small=$(printf '%s\n' "$recipe" | sed -E \
        -e "s|sbatch (.*)examples/$(basename "$script")|sbatch \1--array=$array --cpus-per-task=1 --export=ALL,$exports $script|" \
        -e 's/^sbatch /sbatch --wait /')
    [[ $small == *--array=$array* && $small == *"sbatch --wait"* ]] ||
        { echo "FAIL: the $marker is not the one this test knows" >&2; exit 1; }
    printf 'recipe as run:\n%s\n' "$small"
    mkdir "$work/$name"
    cd "$work/$name"
    timeout "$seconds" bash -euo pipefail -c "$small"
}

# Three tasks of 20 runs of entry 0: their parts summarize to the one-process
# summary.
run_recipe good "slurm recipe" "$slurm" 0-2 ENTRY=0,RUNS=20,FIRST=7 180 || {
    echo "FAIL: the recipe failed or did not end within 180 s" >&2
    timeout 10 squeue -a >&2 || true
    exit 1
}
ls
[ "$(ls part-*.jsonl)" = "$(printf 'part-%d.jsonl\n' 0 1 2)" ] || { echo "FAIL: expected part-0..2.jsonl" >&2; exit 1; }
haftperlen-cli --entry 0 --seed 7 --runs 60 --summary >one-process.json
diff <(untimed one-process.json) <(untimed summary.json) ||
    { echo "FAIL: the summary of the parts is not the one-process summary" >&2; exit 1; }
grep -q '"runs": 60,' summary.json

# Tasks that fail (an entry the tool refuses): the summary job is cancelled,
# not left waiting for ever, and writes nothing.
status=0
run_recipe failing "slurm recipe" "$slurm" 0-2 ENTRY=9,RUNS=20 90 || status=$?
[ "$status" -ne 124 ] || { echo "FAIL: the summary job still waits after its array failed" >&2; exit 1; }
[ ! -e summary.json ] || { echo "FAIL: a summary of failed tasks" >&2; exit 1; }
grep -q -- '--entry: 9 is not in' haftperlen-*_0.log || { echo "FAIL: the task's log does not say why it failed" >&2; exit 1; }
echo "failed tasks: the summary job ended without a summary"

# The sweep: counts 200 and 400 in three shards of 2 runs from seed 3, six
# tasks (as many shards as counts would hide a mapping that mixes the two
# up). The summary job writes one summary per count, each the one-process
# summary of its count, and the plot.
run_recipe sweep "slurm sweep recipe" "$slurm_sweep" 0-5 "COUNTS='200 400',SHARDS=3,RUNS=2,FIRST=3" 120 || {
    echo "FAIL: the sweep recipe failed or did not end within 120 s" >&2
    timeout 10 squeue -a >&2 || true
    exit 1
}
ls
[ "$(ls sweep-*.jsonl)" = "$(printf 'sweep-%d-%d.jsonl\n' 200 3 200 5 200 7 400 3 400 5 400 7)" ] ||
    { echo "FAIL: expected sweep-200-3..7.jsonl and sweep-400-3..7.jsonl" >&2; exit 1; }
[ "$(wc -l <sweep.jsonl)" -eq 2 ] || { echo "FAIL: expected one summary per count" >&2; exit 1; }
line=0
for n in 200 400; do
    line=$((line + 1))
    diff <(haftperlen-cli --count $n --radius 1 --seed 3 --runs 6 --summary | untimed /dev/stdin | tr , '\n') \
        <(sed -n ${line}p sweep.jsonl | unswept /dev/stdin | untimed /dev/stdin | tr , '\n') ||
        { echo "FAIL: the sweep's summary of count $n is not the one-process summary" >&2; exit 1; }
done
[ "$(head -c 8 sweep.png | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] ||
    { echo "FAIL: the summary job wrote no PNG plot" >&2; exit 1; }
echo "the sweep's array gives one one-process summary per count, and its plot"

shutdown
echo "the Slurm job arrays give the one-process summaries; the cluster is down"
