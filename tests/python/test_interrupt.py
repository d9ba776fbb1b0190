# SPDX-License-Identifier: GPL-3.0-or-later
# Ctrl+C in an ensemble: KeyboardInterrupt between runs, the threads ended,
# the interpreter going on.
import os
import signal
import subprocess
import sys
import textwrap

CHILD = textwrap.dedent("""
    import os, sys
    import haftperlen
    seeds = []
    try:
        for run in haftperlen.ensemble(2, seed=100, runs=100000, jobs=2):
            seeds.append(run.seed)
            if len(seeds) == 1:
                print("first", flush=True)
    except KeyboardInterrupt:
        # The runs delivered are a prefix, and no thread is left but this one.
        assert seeds == list(range(100, 100 + len(seeds))), seeds
        print("interrupted", len(seeds), len(os.listdir("/proc/self/task")), flush=True)
        # The module goes on working.
        print(haftperlen.grow(0, seed=1, limit=5).count, flush=True)
        sys.exit(3)
    print("not interrupted", flush=True)
""")


def test_ctrl_c_stops_an_ensemble_between_runs():
    child = subprocess.Popen([sys.executable, "-c", CHILD], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, env=os.environ)
    try:
        assert child.stdout.readline() == "first\n"
        child.send_signal(signal.SIGINT)
        # A generous bound against a hang, not a measure of speed.
        out, err = child.communicate(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
            child.communicate()
    assert child.returncode == 3, err
    words = out.split()
    assert words[0] == "interrupted" and int(words[1]) >= 1
    assert words[2] == "1", "threads left after the interrupt: " + words[2]
    assert words[3] == "5"
