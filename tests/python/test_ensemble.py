# SPDX-License-Identifier: GPL-3.0-or-later
# ensemble() against the tool's --jsonl for the same seeds, summarize()
# against the tool's summarize, and the GIL released while runs grow.
import json
import threading
import time

import numpy as np
import pytest

import haftperlen
from conftest import jsonl, tool, without_seconds


@pytest.mark.parametrize("entry, seed, runs, jobs, limit", [
    (0, 10, 7, 2, None),   # more runs than threads, out of order on them
    (0, 4294967290, 6, 3, None),  # up to the last seed
    (1, 3, 3, 1, 400),
])
def test_ensemble_is_the_tools_jsonl(tmp_path, entry, seed, runs, jobs, limit):
    extra = ["--limit", limit] if limit else []
    tool("--entry", entry, "--seed", seed, "--runs", runs, "--jobs", jobs, *extra,
         "--jsonl", tmp_path / "runs.jsonl")
    expected = jsonl(tmp_path / "runs.jsonl")
    grown = list(haftperlen.ensemble(entry, seed=seed, runs=runs, jobs=jobs, limit=limit))
    assert [r.seed for r in grown] == list(range(seed, seed + runs))
    assert [without_seconds(r.record()) for r in grown] == [without_seconds(e) for e in expected]
    # Each run owns its discs: the workers' stores are used again.
    for run in grown[:3]:
        alone = haftperlen.grow(entry, seed=run.seed, limit=limit)
        assert np.array_equal(run.discs.view(np.uint32), alone.discs.view(np.uint32))
        assert run.state_hash == alone.state_hash


def test_summarize_is_the_tools(tmp_path):
    tool("--entry", 0, "--seed", 30, "--runs", 8, "--jsonl", tmp_path / "a.jsonl")
    tool("--entry", 0, "--seed", 38, "--runs", 4, "--jsonl", tmp_path / "b.jsonl")
    expected = json.loads(tool("summarize", tmp_path / "b.jsonl", tmp_path / "a.jsonl").stdout)
    records = haftperlen.read_jsonl(tmp_path / "b.jsonl") + haftperlen.read_jsonl(tmp_path / "a.jsonl")
    assert without_seconds(haftperlen.summarize(records)) == without_seconds(expected)
    # The runs themselves, as grown here, summarize the same.
    runs = list(haftperlen.ensemble(0, seed=30, runs=12, jobs=2))
    assert without_seconds(haftperlen.summarize(runs)) == without_seconds(expected)
    # With the tool's --fit-range.
    ranged = json.loads(tool("summarize", "--fit-range", "3,9", tmp_path / "a.jsonl").stdout)
    assert without_seconds(haftperlen.summarize(haftperlen.read_jsonl(tmp_path / "a.jsonl"),
                                                fit_range=(3, 9))) == without_seconds(ranged)
    # The tool's "RMIN," open above is (RMIN, None).
    open_above = json.loads(tool("summarize", "--fit-range", "2,", tmp_path / "a.jsonl").stdout)
    assert open_above["profile_fit"] != json.loads(tool("summarize", tmp_path / "a.jsonl").stdout)["profile_fit"]
    assert without_seconds(haftperlen.summarize(haftperlen.read_jsonl(tmp_path / "a.jsonl"),
                                                fit_range=(2, None))) == without_seconds(open_above)


def test_summarize_warns_where_the_tool_warns(tmp_path):
    tool("--entry", 0, "--seed", 1, "--runs", 4, "--stats", check=True)
    records = [r.record() for r in haftperlen.ensemble(0, seed=1, runs=4, jobs=2)]
    del records[1]["density_profile"]
    with pytest.warns(UserWarning, match="1 of 4 runs carry no density_profile"):
        haftperlen.summarize(records)
    with pytest.warns(UserWarning, match="1 seed missing between 1 and 4"):
        haftperlen.summarize([records[0], records[2], records[3]])
    # Three profiles are too few to weigh the radii: no fit, and why.
    with pytest.warns(UserWarning, match="no profile fit: only 3 runs carry a density profile"):
        assert haftperlen.summarize(records)["profile_fit"] is None
    # Each record says to which radius its profile was taken.
    assert records[0]["profile_outer_radius"] == 140


def test_summarize_carries_a_count_sweeps_extrapolation(tmp_path):
    counts = [200, 400, 800, 1600]
    for count in counts:
        tool("--count", count, "--radius", 1, "--seed", 1, "--runs", 4,
             "--jsonl", tmp_path / f"sweep-{count}.jsonl")
    files = [tmp_path / f"sweep-{count}.jsonl" for count in counts]
    expected = [json.loads(line) for line in tool("summarize", *files).stdout.splitlines()]
    records = [r for f in files for r in haftperlen.read_jsonl(f)]
    got = haftperlen.summarize(records)
    assert [without_seconds(s) for s in got] == [without_seconds(e) for e in expected]
    # The same fit on every line; each says where its slope is read, from 4 runs.
    assert all(s["extrapolation"] == got[0]["extrapolation"] for s in got)
    assert [s["sweep_point"]["runs"] for s in got] == [4] * 4
    # Three counts are too few for the free fit: None, and why.
    with pytest.warns(UserWarning, match="only 3 counts"):
        short = haftperlen.summarize([r for r in records if r["count"] != 1600])
    assert [s["extrapolation"] for s in short] == [None] * 3


def test_read_jsonl_refuses_damage_as_summarize_does(tmp_path):
    tool("--entry", 0, "--seed", 1, "--runs", 2, "--jsonl", tmp_path / "r.jsonl")
    lines = (tmp_path / "r.jsonl").read_text().splitlines()
    (tmp_path / "blank.jsonl").write_text(lines[0] + "\n\n" + lines[1] + "\n")
    (tmp_path / "radius.jsonl").write_text(lines[0].replace('"radius": 5', '"radius": 4') + "\n")
    (tmp_path / "tail.jsonl").write_text("\n".join(lines) + "\n\n\n")
    for name, where in [("blank", "blank.jsonl:2: a blank line among the records"),
                        ("radius", "radius.jsonl:1: not a run's record")]:
        refused = tool("summarize", tmp_path / f"{name}.jsonl", check=False)
        assert refused.returncode == 1 and where in refused.stderr
        with pytest.raises(ValueError, match=where):
            haftperlen.read_jsonl(tmp_path / f"{name}.jsonl")
    assert len(haftperlen.read_jsonl(tmp_path / "tail.jsonl")) == 2


def test_read_jsonl_gives_a_data_frame_when_asked(tmp_path):
    pytest.importorskip("pandas")  # optional: not one of the build's packages
    tool("--entry", 0, "--seed", 1, "--runs", 3, "--limit", 20, "--jsonl", tmp_path / "r.jsonl")
    frame = haftperlen.read_jsonl(tmp_path / "r.jsonl", pandas=True)
    records = haftperlen.read_jsonl(tmp_path / "r.jsonl")
    assert list(frame["seed"]) == [1, 2, 3]
    assert list(frame["state_hash"]) == [r["state_hash"] for r in records]


def test_ensemble_stops_when_closed():
    with haftperlen.ensemble(0, seed=1, runs=1000, jobs=2) as runs:
        first = next(runs)
    assert first.seed == 1
    with pytest.raises(StopIteration):
        next(runs)


def watch_gil(call):
    """How often another Python thread ran while `call` was under way."""
    busy = threading.Event()
    done = threading.Event()
    ticks = []

    def watcher():
        busy.wait()
        while not done.is_set():
            ticks.append(1)
            time.sleep(0.001)

    thread = threading.Thread(target=watcher)
    thread.start()
    busy.set()
    call()
    done.set()
    during = len(ticks)
    thread.join()
    return during


@pytest.mark.parametrize("call", [
    lambda: haftperlen.grow(3, seed=4),
    lambda: next(haftperlen.ensemble(3, seed=4, runs=1, jobs=1)),
], ids=["grow", "ensemble"])
def test_growth_releases_the_gil(call):
    # A run of entry 3 takes a large fraction of a second: another thread
    # holding the GIL in between would tick once at most.
    assert watch_gil(call) > 5


def iterate_in_threads(runs, threads=2):
    """The seeds each of `threads` threads took from one ensemble, and the
    threads still waiting after a generous bound against a hang."""
    taken = [[] for _ in range(threads)]

    def take(mine):
        for run in runs:
            mine.append(run.seed)

    workers = [threading.Thread(target=take, args=(taken[i],)) for i in range(threads)]
    for w in workers:
        w.start()
    return taken, workers


def test_one_ensemble_shared_by_two_threads():
    runs = haftperlen.ensemble(0, seed=1, runs=40, jobs=2, limit=60)
    taken, workers = iterate_in_threads(runs)
    for w in workers:
        w.join(timeout=60)
    assert not any(w.is_alive() for w in workers), "a thread waits for ever"
    # Every run once, and each thread's in seed order.
    assert sorted(taken[0] + taken[1]) == list(range(1, 41))
    assert all(t == sorted(t) for t in taken)
    with pytest.raises(StopIteration):
        next(runs)


def test_close_from_another_thread_wakes_the_waiting_threads():
    # The first run takes minutes: both threads wait for it.
    runs = haftperlen.ensemble(3, seed=1, runs=2, jobs=1, engine="literal")
    taken, workers = iterate_in_threads(runs)
    time.sleep(0.2)
    runs.close()
    for w in workers:
        w.join(timeout=60)
    assert not any(w.is_alive() for w in workers), "close() left a thread waiting"
    assert taken == [[], []]


DROP_CHILD = """
import threading, haftperlen
runs = haftperlen.ensemble(0, seed=1, runs=30, jobs=2, limit=40)
seeds = []
def take(it):
    for run in it:
        seeds.append(run.seed)
workers = [threading.Thread(target=take, args=(runs,)) for _ in range(2)]
for w in workers:
    w.start()
del runs  # the threads hold the last references; one of them ends it
for w in workers:
    w.join()
print(sorted(seeds) == list(range(1, 31)), flush=True)
"""


def test_dropping_a_shared_ensemble_ends_it_cleanly():
    import subprocess
    import sys

    done = subprocess.run([sys.executable, "-c", DROP_CHILD], capture_output=True, text=True,
                          timeout=120)
    assert (done.returncode, done.stdout) == (0, "True\n"), done.stderr


DAEMON_CHILD = """
import atexit, sys, threading
def ended():
    # After the module's own handler (they run last first): the worker ends.
    worker.join(timeout=60)
    print("worker ended" if not worker.is_alive() else "worker still running", flush=True)
atexit.register(ended)
import haftperlen
busy = threading.Event()
def work():
    try:
        if sys.argv[1] == "ensemble":
            for run in haftperlen.ensemble(3, seed=1, runs=1000, jobs=2):
                busy.set()
        else:
            busy.set()
            haftperlen.grow(3, seed=1, engine="literal")
    except RuntimeError as e:
        print(e, flush=True)
worker = threading.Thread(target=work, daemon=True)
worker.start()
busy.wait()
"""


@pytest.mark.parametrize("work, said", [
    ("ensemble", "worker ended\n"),
    ("grow", "the growth was stopped: the interpreter is exiting\nworker ended\n"),
])
def test_the_interpreter_ends_a_daemon_threads_runs_cleanly(work, said):
    # The interpreter ends while a daemon thread waits for runs: its runs stop
    # before the interpreter goes, and nothing aborts, however the two meet
    # (an abort came in most exits).
    import subprocess
    import sys

    for _ in range(8):
        done = subprocess.run([sys.executable, "-c", DAEMON_CHILD, work], capture_output=True,
                              text=True, timeout=120)
        assert (done.returncode, done.stderr, done.stdout) == (0, "", said)


def test_a_run_at_the_launch_circle_fails_alike_in_grow_and_ensemble():
    geometry = dict(count=400, radius=5, launch_radius=30)
    words = "the run of seed 3: the cluster reached the launch circle after "
    with pytest.raises(ValueError, match=words):
        haftperlen.grow(seed=3, **geometry)
    with pytest.raises(ValueError, match=words):
        list(haftperlen.ensemble(seed=3, runs=2, jobs=1, **geometry))
