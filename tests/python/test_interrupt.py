# SPDX-License-Identifier: GPL-3.0-or-later
# Ctrl+C in an ensemble: KeyboardInterrupt between runs, the threads ended,
# the interpreter going on; also while it waits for a run that takes minutes.
import os
import signal
import subprocess
import sys
import textwrap

import pytest

CHILD = textwrap.dedent("""
    import os, sys
    import haftperlen
    entry, engine, jobs, ready_after = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    seeds = []
    runs = haftperlen.ensemble(entry, seed=100, runs=100000, jobs=jobs, engine=engine)
    try:
        if ready_after == 0:
            print("ready", flush=True)
        for run in runs:
            seeds.append(run.seed)
            if len(seeds) == ready_after:
                print("ready", flush=True)
    except KeyboardInterrupt:
        del runs
        # The runs delivered are a prefix, and no thread is left but this one.
        assert seeds == list(range(100, 100 + len(seeds))), seeds
        print("interrupted", len(seeds), len(os.listdir("/proc/self/task")), flush=True)
        # The module goes on working.
        print(haftperlen.grow(0, seed=1, limit=5).count, flush=True)
        sys.exit(3)
    print("not interrupted", flush=True)
""")


@pytest.mark.parametrize("entry, engine, jobs, ready_after", [
    (2, "fast", 2, 1),     # runs delivered every few hundredths of a second
    (3, "literal", 1, 0),  # waiting for a first run that takes minutes
], ids=["between-runs", "waiting-for-a-run"])
def test_ctrl_c_stops_an_ensemble(entry, engine, jobs, ready_after):
    child = subprocess.Popen([sys.executable, "-c", CHILD, str(entry), engine, str(jobs), str(ready_after)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=os.environ)
    try:
        assert child.stdout.readline() == "ready\n"
        child.send_signal(signal.SIGINT)
        # A generous bound against a hang, not a measure of speed.
        out, err = child.communicate(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
            child.communicate()
    assert child.returncode == 3, err
    words = out.split()
    assert words[0] == "interrupted" and int(words[1]) >= ready_after
    assert words[2] == "1", "threads left after the interrupt: " + words[2]
    assert words[3] == "5"
