#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The manual's GNU parallel recipe across machines, for real: an sshd of the
# test's own on a loopback port, with a throwaway host key and user key, is
# two "machines", node1 and node2 (two host names in an ssh configuration of
# the test's own, each logged into a home folder of its own, where
# haftperlen-cli is on the PATH), beside this one. The recipe runs as the
# manual gives it, for a smaller ensemble, with ssh pointed at that
# configuration; the shards must come back (--return), be gone from the
# machines (--cleanup), have been grown on both, and summarize to the
# one-process summary, the timing fields excepted. sshd and all it started
# are stopped, on failure too; a process left over fails the test.
# Needs root (sshd); elsewhere it is skipped, but under CI it must run.
# Usage: sshlogin_cluster_test.sh PAGE HAFTPERLEN_CLI
set -euo pipefail
page=$(realpath "$1")
cli=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
# shellcheck source=tests/cluster_support.sh
source "$here/cluster_support.sh"
# shellcheck source=tests/recipe.sh
source "$here/recipe.sh"

[ "$(id -u)" -eq 0 ] || skip "needs root: sshd logs in as the users it serves"
need_commands "openssh-server, openssh-client, parallel, rsync" sshd ssh ssh-keygen parallel rsync

# sshd wants its privilege separation folder, /run/sshd, which only a running
# system sshd makes. Where it is missing, a tmpfs on /run in a mount namespace
# of the test's own holds it, so that the machine's /run is not written to.
created_run_sshd=false
if [ ! -d /run/sshd ]; then
    if [ "$(readlink /proc/self/ns/mnt)" = "$(readlink /proc/$PPID/ns/mnt)" ] && unshare -m true 2>/dev/null; then
        exec unshare -m "$0" "$@"
    fi
    if [ "$(readlink /proc/self/ns/mnt)" != "$(readlink /proc/$PPID/ns/mnt)" ]; then
        mount --make-rprivate /
        mount -t tmpfs -o size=1m,mode=755 haftperlen-sshd /run
    else
        # No namespace here (a container without the right): the folder is
        # made, and removed again on exit.
        created_run_sshd=true
    fi
    mkdir -m 755 /run/sshd
fi

work=$(mktemp -d /tmp/haftperlen-sshlogin.XXXXXX)
mkdir "$work/log" "$work/home" "$work/home-node1" "$work/home-node2" "$work/bin" "$work/remote-bin" "$work/here"
sshd_pid=""
stopped=false
shutdown() {
    $stopped && return 0
    stopped=true
    [ -z "$sshd_pid" ] || stop_pids "$sshd_pid"
    stop_strays
}
on_exit() {
    local status=$?
    shutdown || status=1
    if [ "$status" -ne 0 ]; then
        echo "--- sshd's log" >&2
        tail -n 40 "$work/log/sshd.log" >&2 || true
    fi
    rm -rf "$work"
    if $created_run_sshd; then rmdir /run/sshd; fi
    exit "$status"
}
trap on_exit EXIT
trap 'exit 143' TERM INT HUP

ssh-keygen -q -t ed25519 -N '' -C haftperlen-test-host -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -C haftperlen-test-user -f "$work/user_key"
cp "$work/user_key.pub" "$work/authorized_keys"
port=$(free_port)
echo "[127.0.0.1]:$port $(cat "$work/host_key.pub")" >"$work/known_hosts"

# Each login lands in the home folder of the host name it came by, where
# haftperlen-cli is on the PATH and notes which machine ran it. The shell that
# sshd starts reads the startup files of HOME, which is an empty folder here,
# not the machine's own. Enough sessions and unauthenticated connections for
# parallel's 16 at once.
cat >"$work/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $work/host_key
PidFile $work/sshd.pid
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
AuthorizedKeysFile $work/authorized_keys
StrictModes no
UsePAM no
PrintMotd no
MaxStartups 100
MaxSessions 100
AcceptEnv HAFTPERLEN_NODE
SetEnv HOME=$work/home
ForceCommand cd $work/home-"\$HAFTPERLEN_NODE" && HOME=\$PWD PATH=$work/remote-bin:\$PATH exec "\$SHELL" -c "\$SSH_ORIGINAL_COMMAND"
EOF
cat >"$work/ssh_config" <<EOF
Host node1 node2
    HostName 127.0.0.1
    Port $port
    User root
    IdentityFile $work/user_key
    IdentitiesOnly yes
    UserKnownHostsFile $work/known_hosts
    StrictHostKeyChecking yes
    UpdateHostKeys no
    BatchMode yes
    ConnectTimeout 20
Host node1
    SetEnv HAFTPERLEN_NODE=node1
Host node2
    SetEnv HAFTPERLEN_NODE=node2
EOF
cat >"$work/remote-bin/haftperlen-cli" <<EOF
#!/bin/sh
echo "\$HAFTPERLEN_NODE" >>"$work/remote-runs"
exec "$cli" "\$@"
EOF
chmod +x "$work/remote-bin/haftperlen-cli"
ln -s "$cli" "$work/bin/haftperlen-cli"

/usr/sbin/sshd -t -f "$work/sshd_config"
/usr/sbin/sshd -D -e -f "$work/sshd_config" >"$work/log/sshd.log" 2>&1 &
sshd_pid=$!
ssh=(ssh -F "$work/ssh_config")
wait_until 30 "sshd lets node1 in" timeout 20 "${ssh[@]}" node1 true
[ "$(timeout 20 "${ssh[@]}" node2 pwd)" = "$work/home-node2" ] || {
    echo "FAIL: node2 is not a machine of its own" >&2
    exit 1
}

# The recipe as the manual gives it, for entry 0 in 32 shards of 10 runs,
# seeds 1..320, with parallel's ssh (and so its rsync) on the test's own
# configuration, and parallel's own files in the test's folder.
recipe=$(recipe_after "sshlogin recipe" "$page")
small=$(printf '%s\n' "$recipe" | sed -E -e 's/--entry 3/--entry 0/g' -e 's/\b250\b/10/g' -e 's/\b8000\b/320/g')
printf 'recipe as run:\n%s\n' "$small"
cd "$work/here"
HOME="$work/home" PATH="$work/bin:$PATH" PARALLEL_SSH="${ssh[*]}" \
    timeout 240 bash -euo pipefail -c "$small" || {
    echo "FAIL: the recipe failed or did not finish within 240 s" >&2
    exit 1
}

diff <(seq 1 10 320 | sed "s/.*/part-&.jsonl/" | sort) <(printf "%s\n" part-*.jsonl | sort) || {
    echo "FAIL: not every shard came back" >&2
    exit 1
}
left=$(find "$work/home-node1" "$work/home-node2" -name 'part-*')
[ -z "$left" ] || { echo "FAIL: shards left on the machines: $left" >&2; exit 1; }
for n in node1 node2; do
    grep -qx "$n" "$work/remote-runs" || { echo "FAIL: $n grew no shard" >&2; exit 1; }
done
echo "shards grown: $(sort "$work/remote-runs" | uniq -c | tr -s ' \n' ' ')and the rest here"
"$cli" --entry 0 --seed 1 --runs 320 --summary >one-process.json
diff <(untimed one-process.json) <(untimed summary.json) ||
    { echo "FAIL: the summary of the shards is not the one-process summary" >&2; exit 1; }
grep -q '"runs": 320,' summary.json

shutdown
echo "parallel over ssh gives the one-process summary; sshd is down"
