# SPDX-License-Identifier: GPL-3.0-or-later
# Ctrl+C in an ensemble: KeyboardInterrupt between runs, the threads ended,
# the interpreter going on; also while it waits for a run that takes minutes.
# Ctrl+C in grow(): KeyboardInterrupt during the run, not at its end. Both
# answer within about a second of the signal.
import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

CHILD = textwrap.dedent("""
    import os, sys, time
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
        caught = time.monotonic()
        del runs
        # The runs delivered are a prefix, and no thread is left but this one.
        assert seeds == list(range(100, 100 + len(seeds))), seeds
        print("interrupted", len(seeds), len(os.listdir("/proc/self/task")), caught, flush=True)
        # The module goes on working.
        print(haftperlen.grow(0, seed=1, limit=5).count, flush=True)
        sys.exit(3)
    print("not interrupted", flush=True)
""")


# From the signal to the exception, in seconds: the growth looks at Python's
# signals every few hundredths of a second. Under a preloaded sanitizer the
# model runs many times slower, setting up a large run's grid too (measured
# up to 2 s under ThreadSanitizer); a growth deaf to the signal still takes
# far longer than that.
SANITIZED = any(name in os.environ.get("LD_PRELOAD", "") for name in ("libtsan", "libasan"))
ANSWERED_WITHIN = 5.0 if SANITIZED else 1.0


def cpu_seconds(pid):
    """The CPU time a process has used, from /proc."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def interrupted(child_code, *args, working=0.0):
    """Starts Python on `child_code`, sends SIGINT once it prints "ready" and
    has worked `working` seconds of CPU time more (well into a growth, past
    its store's allocation, however loaded the machine), and gives its exit
    status, output and errors, and when the signal was sent (time.monotonic,
    the clock the child shares)."""
    child = subprocess.Popen([sys.executable, "-c", child_code, *args],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=os.environ)
    try:
        assert child.stdout.readline() == "ready\n"
        ready = cpu_seconds(child.pid)
        deadline = time.monotonic() + 60
        while cpu_seconds(child.pid) < ready + working and time.monotonic() < deadline:
            time.sleep(0.01)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        # A generous bound against a hang, not a measure of speed.
        out, err = child.communicate(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
            child.communicate()
    return child.returncode, out, err, sent


@pytest.mark.parametrize("entry, engine, jobs, ready_after", [
    (2, "fast", 2, 1),     # runs delivered every few hundredths of a second
    (3, "literal", 1, 0),  # waiting for a first run that takes minutes
], ids=["between-runs", "waiting-for-a-run"])
def test_ctrl_c_stops_an_ensemble(entry, engine, jobs, ready_after):
    returncode, out, err, sent = interrupted(CHILD, str(entry), engine, str(jobs), str(ready_after))
    assert returncode == 3, err
    words = out.split()
    assert words[0] == "interrupted" and int(words[1]) >= ready_after
    assert words[2] == "1", "threads left after the interrupt: " + words[2]
    assert float(words[3]) - sent < ANSWERED_WITHIN
    assert words[4] == "5"


GROW_CHILD = textwrap.dedent("""
    import sys, time
    import haftperlen
    kwargs = eval(sys.argv[1])
    print("ready", flush=True)
    try:
        haftperlen.grow(**kwargs)
    except KeyboardInterrupt:
        caught = time.monotonic()
        # The module goes on working.
        print("interrupted", haftperlen.grow(0, seed=1, limit=5).count, caught, flush=True)
        sys.exit(3)
    print("not interrupted", flush=True)
""")


# Runs that take minutes: a growth deaf to Ctrl+C outlasts the bound below.
@pytest.mark.parametrize("kwargs", [
    "dict(entry=3, seed=1, engine='literal')",
    "dict(count=80000, radius=1, launch_radius=1000, precision='double', seed=1, engine='literal')",
    # The fast engine, as in the README; it would end by itself in seconds.
    "dict(count=3000000, radius=1, precision='double', seed=1)",
    # One march toward the second disc that takes hours, without a placement.
    "dict(count=3, radius=1000000, launch_radius=100000000, precision='double', seed=1, "
    "engine='literal')",
], ids=["literal-single", "literal-double", "fast-double", "literal-march"])
def test_ctrl_c_stops_a_growth(kwargs):
    # Into the growth: a signal before it would interrupt Python, not the run.
    returncode, out, err, sent = interrupted(GROW_CHILD, kwargs, working=0.3)
    assert returncode == 3, err
    words = out.split()
    assert words[:2] == ["interrupted", "5"]
    assert float(words[2]) - sent < ANSWERED_WITHIN
