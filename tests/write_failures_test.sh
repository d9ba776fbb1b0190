#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# haftperlen-cli's writes where they fail or are not plain files: a full
# tmpfs, the file-size limit, FIFOs, character devices, symbolic links,
# /dev/fd/N, kept permissions, long names and a second writer. Everything
# happens on small tmpfs mounts in a mount namespace of the test's own, and
# the device nodes are made inside them: the machine's own file systems and
# devices are never touched, even by a planted fault.
# Usage: write_failures_test.sh HAFTPERLEN_CLI
set -u
cli=$(realpath "$1")

# Into a private mount namespace first (`unshare -m` makes its mounts private);
# where none can be made (not root, a chroot), the test is skipped saying why.
if [ "$(readlink /proc/self/ns/mnt)" = "$(readlink /proc/$PPID/ns/mnt)" ]; then
    exec "$(dirname "$0")/private_mount.sh" "$0" "$@"
fi
mount --make-rprivate / || { echo "cannot make the mounts private" >&2; exit 1; }

work=$(mktemp -d)
# Qt's plots want a runtime folder; without one they say so on standard error.
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
cleanup() {
    for m in "$work"/*; do mountpoint -q "$m" && umount -l "$m"; done
    rm -rf "$work"
}
trap cleanup EXIT
status=0
fail() {
    echo "FAIL: $*" >&2
    status=1
}

# A tmpfs of SIZE at $work/NAME.
tmpfs() {
    mkdir -p "$work/$1"
    mount -t tmpfs -o "size=$2" haftperlen-test "$work/$1" || {
        echo "cannot mount a tmpfs" >&2
        exit 1
    }
}

# expect_failure WHAT STATUS MESSAGE -- COMMAND...: the status, one line on
# standard error holding MESSAGE, and no "libpng" or "Unknown error".
expect_failure() {
    local what=$1 want=$2 message=$3
    shift 4
    "$@" >"$work/out" 2>"$work/err"
    local got=$?
    [ "$got" -eq "$want" ] || fail "$what: status $got, not $want: $(cat "$work/err")"
    [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$what: not one line: $(cat "$work/err")"
    grep -qF -- "$message" "$work/err" || fail "$what: '$message' not in: $(cat "$work/err")"
    ! grep -qi "libpng\|unknown error" "$work/err" || fail "$what: $(cat "$work/err")"
}

# No hidden temporaries left in the folder.
no_leftovers() {
    local left
    left=$(find "$1" -maxdepth 1 -name '.*' ! -name . ! -name .. | head -3)
    [ -z "$left" ] || fail "$2: left behind: $left"
}

reference="$work/reference.csv"
"$cli" -e 0 -s 956 --csv - >"$reference" || fail "reference run"
[ "$(wc -l <"$reference")" -eq 1002 ] || fail "reference run has $(wc -l <"$reference") lines"

# --- A full disc: the earlier file stays byte for byte. ---
tmpfs full 512k
# Fills the disc to its last byte.
fill() { dd if=/dev/zero of="$work/full/filler" bs=4k count=1000 2>/dev/null; }
for option in --png --svg --csv --plot; do
    target="$work/full/f.${option#--}"
    size=()
    case $option in
    --plot) target="$work/full/plot.png" ;;
    --png | --svg) size=(--width 2000 --height 2000) ;;
    esac
    printf 'OLD %s\n' "$option" >"$target"
    cp "$target" "$work/before"
    fill
    expect_failure "$option on a full disc" 1 "cannot write $target: No space left on device" -- \
        "$cli" -e 1 -s 1 "$option" "$target" "${size[@]}"
    cmp -s "$target" "$work/before" || fail "$option on a full disc: the earlier file changed"
    no_leftovers "$work/full" "$option on a full disc"
    rm -f "$work/full/filler"
done

# An ensemble stopped by a full disc says how to go on, and what it wrote is whole.
tmpfs ensemble 128k
expect_failure "ensemble on a full disc" 1 "No space left on device; stopped after " -- \
    "$cli" -e 0 -s 100 -r 50 -j 1 --csv "$work/ensemble/{seed}.csv"
line=$(cat "$work/err")
done_runs=$(sed -n 's/.*stopped after \([0-9]*\) of 50 runs; to go on: --seed \([0-9]*\) --runs \([0-9]*\)$/\1 \2 \3/p' <<<"$line")
read -r k next rest <<<"$done_runs"
if [ -z "${k:-}" ] || [ "$k" -lt 1 ] || [ "$next" -ne $((100 + k)) ] || [ "$rest" -ne $((50 - k)) ]; then
    fail "ensemble on a full disc: $line"
else
    for ((seed = 100; seed < 100 + k; seed++)); do
        [ "$(wc -l <"$work/ensemble/$seed.csv")" -eq 1002 ] || fail "run $seed's CSV is not whole"
    done
fi
no_leftovers "$work/ensemble" "ensemble on a full disc"

# --jsonl keeps its earlier file when the first run fails before its record.
printf '{"old": 1}\n' >"$work/runs.jsonl"
fill
expect_failure "jsonl before its first record" 1 "No space left on device" -- \
    "$cli" -e 1 -s 1 -r 3 --jsonl "$work/runs.jsonl" --png "$work/full/{seed}.png" \
    --width 3000 --height 3000
[ "$(cat "$work/runs.jsonl")" = '{"old": 1}' ] || fail "jsonl emptied: $(head -c 100 "$work/runs.jsonl")"
rm -f "$work/full/filler"

# --- The file-size limit, with SIGXFSZ ignored by the shell or not. ---
mkdir -p "$work/limit"
for ignore in yes no; do
    echo OLD >"$work/limit/f.png"
    expect_failure "png past the size limit (SIGXFSZ ignored: $ignore)" 1 \
        "cannot write $work/limit/f.png: File too large" -- \
        bash -c 'if [ "$1" = yes ]; then trap "" XFSZ; fi; ulimit -f 32; exec "$2" --entry 0 --seed 1 --png "$3" --width 2000 --height 2000' \
        - "$ignore" "$cli" "$work/limit/f.png"
    [ "$(cat "$work/limit/f.png")" = OLD ] || fail "png past the size limit: the earlier file changed"
    no_leftovers "$work/limit" "png past the size limit"
done

# A --jsonl line cut by the limit is taken back; the runs before it stay,
# as many whole lines as the message says.
expect_failure "jsonl past the size limit" 1 "cannot write $work/limit/r.jsonl: File too large; stopped after" -- \
    bash -c 'ulimit -f 20; exec "$1" -e 0 -s 1 -r 20 -j 1 --jsonl "$2"' - "$cli" "$work/limit/r.jsonl"
kept=$(sed -n 's/.*stopped after \([0-9]*\) of 20 runs.*/\1/p' "$work/err")
[ -n "$kept" ] && [ "$kept" -ge 1 ] && [ "$(wc -l <"$work/limit/r.jsonl")" -eq "$kept" ] &&
    [ "$(tail -c 1 "$work/limit/r.jsonl" | od -An -c | tr -d ' ')" = '\n' ] ||
    fail "jsonl past the size limit: $(wc -c <"$work/limit/r.jsonl") bytes for: $(cat "$work/err")"

# --- What is not a plain file is written into, never replaced. ---
tmpfs special 4m
cd "$work/special" || exit 1
mkfifo fifo
# The reader gives up after a while: a tool that replaced the FIFO never opens it.
timeout 60 cat fifo >from-fifo &
reader=$!
"$cli" -e 0 -s 956 --csv fifo 2>"$work/err" || fail "--csv into a FIFO: $(cat "$work/err")"
wait "$reader"
[ -p fifo ] || fail "the FIFO was replaced"
cmp -s from-fifo "$reference" || fail "the FIFO's reader got other bytes"

# Device nodes of this tmpfs alone: a null and a full device.
mknod null c 1 3 && mknod full c 1 7 || fail "mknod"
for option in --csv --png --svg --jsonl; do
    "$cli" -e 0 -s 956 "$option" null 2>"$work/err" || fail "$option into a null device: $(cat "$work/err")"
    [ -c null ] || fail "$option replaced the null device"
    expect_failure "$option into a full device" 1 "cannot write full: No space left on device" -- \
        "$cli" -e 0 -s 956 "$option" full
    [ -c full ] || fail "$option replaced the full device"
done
no_leftovers . "devices"

# /dev/fd/N and process substitution.
"$cli" -e 0 -s 956 --csv /dev/fd/3 3>fd.csv || fail "--csv /dev/fd/3"
cmp -s fd.csv "$reference" || fail "--csv /dev/fd/3 wrote other bytes"
"$cli" -e 0 -s 956 --csv >(cat >substituted.csv) || fail "--csv >(...)"
wait $! # the substitution's cat
"$cli" -e 0 -s 956 --png /dev/fd/3 3>fd.png || fail "--png /dev/fd/3"
cmp -s substituted.csv "$reference" || fail "--csv >(...) wrote other bytes"
[ "$(head -c 4 fd.png | tail -c 3)" = PNG ] || fail "--png /dev/fd/3 wrote no PNG"

# A symbolic link keeps pointing where it did; its file is replaced.
mkdir -p real
echo OLD >real/run.csv
ln -s real/run.csv link.csv
"$cli" -e 0 -s 956 --csv link.csv || fail "--csv through a link"
[ -L link.csv ] && [ "$(readlink link.csv)" = real/run.csv ] || fail "the link was replaced"
cmp -s real/run.csv "$reference" || fail "the link's file was not replaced"
ln -s real/pic.png link.png
"$cli" -e 0 -s 956 --png link.png || fail "--png through a dangling link"
[ -L link.png ] && [ -s real/pic.png ] || fail "--png did not write through the link"
no_leftovers real "links"

# Permissions are kept; a long name works.
for option in --csv --png; do
    echo OLD >"mode.${option#--}"
    chmod 600 "mode.${option#--}"
    "$cli" -e 0 -s 956 "$option" "mode.${option#--}" || fail "$option over a file of mode 600"
    [ "$(stat -c %a "mode.${option#--}")" = 600 ] || fail "$option: mode 600 became $(stat -c %a "mode.${option#--}")"
    long=$(printf 'n%.0s' $(seq 248)).${option#--}
    "$cli" -e 0 -s 956 "$option" "$long" 2>"$work/err" || fail "$option to a 252-character name: $(cat "$work/err")"
    [ -s "$long" ] || fail "$option: no file of a 252-character name"
done
no_leftovers . "modes and long names"

# --- A file the caller could not write is refused, as the shell's > refuses
# it, even where the folder would let it be replaced: as another user, in a
# folder open to all (without the sticky bit), a read-only file of their own
# and a file of root's stay as they were; their own writable file is written.
mkdir -p "$work/open"
mount -t tmpfs -o size=4m,mode=0777 haftperlen-test "$work/open" || exit 1
chmod 711 "$work" # the way in, for that user
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
for option in --csv --png --jsonl; do
    for file in read-only root writable; do
        target="$work/open/$file.${option#--}"
        echo OLD >"$target"
        case $file in
        read-only) chown nobody:nogroup "$target" && chmod 444 "$target" ;;
        root) chmod 644 "$target" ;;
        writable) chown nobody:nogroup "$target" && chmod 644 "$target" ;;
        esac
        before=$(stat -c '%U %a' "$target")
        if [ $file = writable ]; then
            as_nobody "$cli" -e 0 -s 1 -n 5 "$option" "$target" 2>"$work/err" ||
                fail "$option into the user's own file: $(cat "$work/err")"
            [ "$(cat "$target")" != OLD ] || fail "$option did not write the user's own file"
        else
            expect_failure "$option into a $file file as another user" 1 \
                "cannot write $target: Permission denied" -- as_nobody "$cli" -e 0 -s 1 -n 5 "$option" "$target"
            [ "$(cat "$target")" = OLD ] || fail "$option replaced a $file file"
        fi
        [ "$(stat -c '%U %a' "$target")" = "$before" ] ||
            fail "$option: the $file file is now $(stat -c '%U %a' "$target"), was $before"
    done
done
no_leftovers "$work/open" "files the caller could not write"

# --- One writer at a time for --jsonl. ---
printf '{"old": 1}\n' >locked.jsonl
exec 9>>locked.jsonl
flock -x 9
expect_failure "a locked --jsonl" 1 "cannot write locked.jsonl: another process is writing to it" -- \
    "$cli" -e 0 -s 1 --jsonl locked.jsonl
exec 9>&-
[ "$(cat locked.jsonl)" = '{"old": 1}' ] || fail "a refused writer changed the file"

"$cli" -e 3 -s 1 -r 1000 -j 1 --jsonl two.jsonl 2>/dev/null &
first=$!
for _ in $(seq 600); do [ -s two.jsonl ] && break; sleep 0.1; done
expect_failure "a second --jsonl writer" 1 "cannot write two.jsonl: another process is writing to it" -- \
    "$cli" -e 3 -s 1 -r 3 --jsonl two.jsonl
kill -INT "$first"
wait "$first"
[ $? -eq 130 ] || fail "the first writer did not stop on SIGINT"
i=1
while IFS= read -r record; do
    [[ $record == "{\"entry\": 3, \"seed\": $i,"*"}" ]] || fail "two writers: line $i is ${record:0:40}"
    i=$((i + 1))
done <two.jsonl

cd / || exit 1
exit $status
