# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash disable=SC2154 # $work is set by the test that sources this
# What the cluster tests share: skipping where the machine cannot run daemons
# of the test's own, free ports, waiting with a deadline, and stopping every
# process the test started. Sourced by the tests, not run; they set $work, the
# temporary folder that holds everything of theirs.

# The daemons live in sbin, which a non-login shell may not have on its PATH.
PATH="$PATH:/usr/sbin:/sbin"

# Skips with ctest's skip code, but fails under CI, whose machine
# scripts/install-deps.sh has set up for these tests.
skip() {
    if [ "${CI:-}" = true ]; then
        echo "FAIL: $* (under CI this test must run)" >&2
        exit 1
    fi
    echo "skipped: $*"
    exit 77
}

# Skips unless every COMMAND is there; PACKAGES says where they come from.
need_commands() {
    local packages=$1 c
    shift
    for c in "$@"; do
        command -v "$c" >/dev/null 2>&1 ||
            skip "no $c here (Debian packages: $packages; scripts/install-deps.sh installs them)"
    done
}

# A TCP port that no socket on this machine has, nor one handed out before.
taken_ports=" "
free_port() {
    local used port
    used=" $(awk '$1 != "sl" { sub(/.*:/, "", $2); print $2 }' /proc/net/tcp /proc/net/tcp6 2>/dev/null |
        while read -r hex; do printf '%d ' "$((16#$hex))"; done)"
    for _ in $(seq 500); do
        port=$((20000 + RANDOM % 30000))
        if [[ $used != *" $port "* && $taken_ports != *" $port "* ]]; then
            taken_ports+="$port "
            echo "$port"
            return 0
        fi
    done
    echo "FAIL: no free TCP port" >&2
    return 1
}

# Runs COMMAND every half second until it succeeds; gives up after SECONDS,
# so that a daemon that does not come up fails the test instead of hanging it.
wait_until() {
    local seconds=$1 what=$2
    shift 2
    local end=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        if [ "$SECONDS" -ge "$end" ]; then
            echo "FAIL: $what: not within ${seconds} s" >&2
            return 1
        fi
        sleep 0.5
    done
}

# Whether PID runs (a zombie, waiting for this shell to reap it, does not).
running() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    [ "${stat:0:1}" != Z ]
}

# The processes whose command line or environment names $work: the daemons and
# all they started (job steps, jobs, ssh sessions), wherever they were
# reparented to. This shell, its subshells and the grep that looks (gone when
# it is checked) are not among them. One grep for all: a process each would
# take minutes on a loaded machine.
own_processes() {
    local p
    # shellcheck disable=SC2013 # one process id a word
    for p in $(grep -lsF -- "$work" /proc/[0-9]*/cmdline /proc/[0-9]*/environ | cut -d / -f 3 | sort -un); do
        [ "$p" = $$ ] || [ "$p" = "$BASHPID" ] || ! running "$p" || echo "$p"
    done
}

# Stops PIDs: SIGTERM, then SIGKILL to those still there after ten seconds.
stop_pids() {
    local p alive=()
    [ $# -gt 0 ] || return 0
    kill -TERM "$@" 2>/dev/null
    for _ in $(seq 20); do
        alive=()
        for p; do running "$p" && alive+=("$p"); done
        [ ${#alive[@]} -eq 0 ] && return 0
        sleep 0.5
    done
    echo "still running after SIGTERM, killed: ${alive[*]}" >&2
    kill -KILL "${alive[@]}" 2>/dev/null
    return 0
}

# Stops what is left of the test's own processes after its daemons stopped,
# by their ids. Fails, naming them, if there were any: a daemon or a job that
# outlives its test is a fault of the test.
stop_strays() {
    local strays
    strays=$(own_processes)
    [ -z "$strays" ] && return 0
    echo "FAIL: processes of the test outlived its daemons:" >&2
    # shellcheck disable=SC2086
    ps -o pid=,args= -p "$(echo $strays | tr ' ' ,)" >&2 || true
    # shellcheck disable=SC2086
    stop_pids $strays
    return 1
}
