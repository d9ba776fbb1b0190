#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs COMMAND in a mount namespace of its own, as `unshare -m` makes one,
# whose mounts reach no other. Where none can be made, it says why and exits
# 77, ctest's skip code: without root; or in a chroot, even as root, since
# there the root folder is not a mount point and its mounts cannot be made
# private.
# Usage: private_mount.sh COMMAND [ARGUMENT...]
set -u
if ! error=$(unshare -m true 2>&1); then
    if [ "$(id -u)" -ne 0 ]; then
        why="needs root ($error)"
    elif ! mountpoint -q /; then
        why="the root folder is not a mount point (a chroot?), so its mounts cannot be made private ($error)"
    else
        why=$error
    fi
    echo "skipped: no private mount namespace: $why"
    exit 77
fi
exec unshare -m "$@"
