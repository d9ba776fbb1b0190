# SPDX-License-Identifier: GPL-3.0-or-later
# grow(): the reference runs bit for bit, the tool's CSV and record for the
# same run, and the discs handed over as a view of the run's own store.
import copy
import copyreg
import csv
import io
import pickle

import numpy as np
import pytest

import haftperlen
from conftest import GOLDEN, blank_seconds, tool, without_seconds


def reference_runs():
    with open(GOLDEN / "runs.tsv") as f:
        return list(csv.DictReader(f, delimiter="\t"))


def read_discs(text):
    """x and y of a CSV in the reference format, as exact singles."""
    rows = list(csv.reader(io.StringIO(text)))
    assert rows[0] == ["index", "x", "y"]
    assert [int(r[0]) for r in rows[1:]] == list(range(len(rows) - 1))
    return np.array([[r[1], r[2]] for r in rows[1:]], dtype=np.float32)


def same_bits(a, b):
    return a.shape == b.shape and a.dtype == b.dtype and np.array_equal(a.view(np.uint32), b.view(np.uint32))


@pytest.mark.parametrize("ref", reference_runs(), ids=lambda r: r["file"])
def test_reference_run_bit_for_bit(ref):
    run = haftperlen.grow(int(ref["entry"]), seed=int(ref["seed"]))
    expected = read_discs((GOLDEN / ref["file"]).read_text())
    assert run.discs.dtype == np.float32
    assert run.discs.shape == (int(ref["count"]) + 1, 2)
    assert same_bits(np.ascontiguousarray(run.discs), expected)
    assert (run.seed, run.count, run.radius) == (int(ref["seed"]), int(ref["count"]), int(ref["radius"]))
    assert (run.attempts, run.unreachable) == (int(ref["attempts"]), int(ref["unreachable"]))


def test_literal_engine_grows_the_same_run():
    # The reference run with an unreachable launch, stepped.
    run = haftperlen.grow(0, seed=956, engine="literal")
    expected = read_discs((GOLDEN / "entry0-seed956.csv").read_text())
    assert same_bits(np.ascontiguousarray(run.discs), expected)
    assert (run.attempts, run.unreachable, run.engine) == (4901, 1, "literal")


@pytest.mark.parametrize("entry, seed, limit", [(0, 7, None), (1, 12, 777), (3, 4, 2000)])
def test_discs_record_and_hash_are_the_tools(tmp_path, entry, seed, limit):
    args = ["--entry", entry, "--seed", seed] + (["--limit", limit] if limit else [])
    tool(*args, "--csv", tmp_path / "run.csv", "--jsonl", tmp_path / "run.jsonl")
    run = haftperlen.grow(entry, seed=seed, limit=limit)
    assert same_bits(np.ascontiguousarray(run.discs), read_discs((tmp_path / "run.csv").read_text()))
    expected = haftperlen.read_jsonl(tmp_path / "run.jsonl")[0]
    record = run.record()
    assert without_seconds(record) == without_seconds(expected)
    assert record["seconds"] >= 0
    # The newer measures reach Python as the dicts and lists the stub names.
    assert record["gyration"].keys() == {"lambda1", "lambda2", "asphericity"}
    assert all(p.keys() == {"n", "width"} for p in record["active_width"])
    assert all(p.keys() == {"box", "lacunarity"} for p in record["lacunarity"])
    assert "box_dimension" in record and "box_dimension_fit_se" in record
    assert run.state_hash == expected["state_hash"]


@pytest.mark.parametrize("args, kwargs", [
    ("--count 3000 --radius 2 --launch-radius 700 --deflection 12.34 --precision double --seed 5",
     dict(count=3000, radius=2, launch_radius=700, deflection=12.34, precision="double", seed=5)),
    # Far from the origin, where a double run's discs and their singles are far apart.
    ("--count 2 --radius 1000000 --precision double --seed 956",
     dict(count=2, radius=1000000, precision="double", seed=956)),
    ("--entry 1 --seed 7", dict(entry=1, seed=7)),
    ("--count 2000 --radius 1 --contact first --launch lines --seed 3",
     dict(count=2000, radius=1, contact="first", launch="lines", seed=3)),
    ("--entry 1 --contact first --seed 7", dict(entry=1, contact="first", seed=7)),
    ("--motion brownian --stick 0.5 --count 1500 --radius 2 --seed 9",
     dict(motion="brownian", stick=0.5, count=1500, radius=2, seed=9)),
], ids=["double", "double-far", "entry", "first-lines", "entry-first", "brownian"])
def test_record_line_is_the_tools_byte_for_byte(args, kwargs):
    # The window's worker is held to the same line in worker_tests.
    expected = tool(*args.split(), "--stats", "--profile").stdout
    assert blank_seconds(haftperlen.grow(**kwargs)._record_line()) == blank_seconds(expected)


def test_owner_check_run():
    assert haftperlen.grow(entry=3, seed=4).state_hash == "ec767e631a9cfc02"


def test_discs_are_a_read_only_view_of_the_store():
    run = haftperlen.grow(0, seed=1, limit=50)
    discs = run.discs
    # X and Y of each stored disc, a record (x, y, flag, distance) apart: no copy.
    assert discs.strides == (16, 4)
    assert not discs.flags.owndata and not discs.flags.writeable
    assert discs.base is not None
    with pytest.raises(ValueError):
        discs[0, 0] = 1.0
    # The array keeps the run alive: its discs stay the run's once the run
    # object is gone.
    del run
    import gc

    gc.collect()
    assert same_bits(discs, haftperlen.grow(0, seed=1, limit=50).discs)


def test_default_entry_is_the_tools():
    assert haftperlen.grow(seed=5, limit=10).state_hash == haftperlen.grow(0, seed=5, limit=10).state_hash


@pytest.mark.parametrize("kwargs", [
    dict(count=1000, radius=5),
    dict(launch_radius=1000, deflection=45),
    dict(count=80000, radius=1, launch_radius=1000, deflection=45.0),
])
def test_an_entrys_geometry_given_in_full_is_that_entry(kwargs):
    entry = 3 if kwargs.get("count") == 80000 else 0
    run = haftperlen.grow(seed=9, limit=30, **kwargs)
    assert run.entry == entry
    assert run.state_hash == haftperlen.grow(entry, seed=9, limit=30).state_hash


def test_count_and_radius_of_no_entry_grow_at_the_entries_launch_circle():
    run = haftperlen.grow(count=300, radius=4, launch_radius=1000, seed=3)
    assert (run.entry, run.count, run.radius, run.launch_radius, run.deflection) == (None, 300, 4, 1000, 45.0)
    assert run.discs.shape == (301, 2)
    # Neighbours touch: every placed disc lies two radii (4 px) from an earlier one.
    discs = run.discs.astype(np.float64)
    for i in (1, 150, 300):
        nearest = np.min(np.hypot(*(discs[:i] - discs[i]).T))
        assert abs(nearest - 8.0) < 0.01  # single precision far from the centre
    # Its record names its geometry, not an entry.
    record = run.record()
    assert (record["entry"], record["count"], record["radius"], record["launch_radius"],
            record["deflection"], record["precision"]) == (None, 300, 4, 1000, 45, "single")
    assert record["state_hash"] == run.state_hash


def test_any_geometry_in_double_precision():
    run = haftperlen.grow(count=500, radius=3, launch_radius=600, deflection=30.5, precision="double", seed=2)
    assert run.discs.dtype == np.float64 and run.discs.shape == (501, 2)
    assert run.discs.strides == (32, 8)
    single = haftperlen.grow(count=500, radius=3, launch_radius=600, deflection=30.5, seed=2)
    assert single.discs.dtype == np.float32
    assert run.launch_radius == 600 and run.deflection == 30.5


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
@pytest.mark.parametrize("kwargs", [
    dict(entry=0, seed=956),  # with an unreachable launch
    dict(entry=3, seed=4, limit=500),
    dict(count=700, radius=3, launch_radius=650, deflection=12.34, precision="double", seed=5),
    dict(count=700, radius=3, contact="first", launch="lines", seed=5),
    dict(count=700, radius=3, motion="brownian", stick=0.3, precision="double", seed=5),
], ids=["single", "limit", "double", "first-lines", "brownian"])
def test_a_pickled_run_is_the_same_run(kwargs, protocol):
    run = haftperlen.grow(**kwargs)
    back = pickle.loads(pickle.dumps(run, protocol))
    assert back.discs.dtype == run.discs.dtype
    assert np.array_equal(back.discs.view(np.uint8), run.discs.view(np.uint8))
    for name in ["seed", "entry", "count", "radius", "launch_radius", "deflection", "precision",
                 "engine", "attempts", "unreachable", "state_hash", "seconds", "contact", "launch",
                 "motion", "stick"]:
        assert getattr(back, name) == getattr(run, name), name
    assert back._record_line() == run._record_line()
    # Pickled once its record is made, too.
    assert pickle.loads(pickle.dumps(run, protocol))._record_line() == run._record_line()
    assert copy.deepcopy(run)._record_line() == run._record_line()


def pickled(run, state=None, earlier=False):
    """The pickle of `run`, with `state` in place of its own if given, as
    this version writes it (a call of _run_from_state) or as earlier versions
    did (Run.__new__, then __setstate__)."""
    state = run.__getstate__() if state is None else state
    written = (copyreg.__newobj__, (haftperlen.Run,), state) if earlier else \
        (haftperlen._run_from_state, (state,))

    class Pickler(pickle.Pickler):
        def reducer_override(self, obj):
            return written if obj is run else NotImplemented

    buffer = io.BytesIO()
    Pickler(buffer, 2).dump(run)
    return buffer.getvalue()


def test_a_pickle_of_an_earlier_version_is_read():
    run = haftperlen.grow(0, seed=956)
    back = pickle.loads(pickled(run, earlier=True))
    assert isinstance(back, haftperlen.Run) and back._record_line() == run._record_line()
    # A Run's state is set once.
    with pytest.raises(TypeError, match="set once"):
        back.__setstate__(run.__getstate__())


def edited(state, at, value):
    return state[:at] + (value,) + state[at + 1:]


def disc_moved(state, x, y, dtype=np.float32):
    """The state with its last disc at (x, y)."""
    xy = np.frombuffer(state[17], dtype=dtype).copy()
    xy[-2:] = x, y
    return edited(state, 17, xy.tobytes())


# The state's slots: 0 version, 1 count, 2 radius, 3 launch radius, 4
# deflection, 5 precision, 6 engine, 7 limit, 8 seed, 9 count placed, 10
# attempts, 11 unreachable, 12 seconds, 13 contact, 14 launch, 15 motion,
# 16 stick, 17 discs.
# Run of entry 0, seed 1, limit 5: 5 discs placed.
BROKEN_STATES = [
    (lambda s: edited(s, 17, s[17][:-4]), "its discs are not its count's"),  # a disc cut short
    (lambda s: edited(s, 0, 99), "not the state of a pickled Run of this version"),
    (lambda s: s[:-1], "not the state of a pickled Run of this version"),
    (lambda s: edited(s, 2, 0), "radius 0 is not in 1.."),
    (lambda s: edited(s, 1, 10**8 + 1), "count 100000001 is not in 1..100000000"),
    (lambda s: edited(s, 3, 10), "not a run's geometry: "),  # a launch circle inside 4 radii
    (lambda s: edited(s, 5, 2), "precision 2 is not in 0..1"),
    (lambda s: edited(s, 13, -1), "contact -1 is negative"),
    (lambda s: edited(s, 7, -5), "limit -5 is negative"),
    (lambda s: edited(s, 7, 6), "count placed 5 is not in 6..6"),
    (lambda s: edited(s, 9, 4), "count placed 4 is not in 5..5"),
    (lambda s: edited(s, 8, 2**32), "seed 4294967296 is not in 0..4294967295"),
    (lambda s: edited(s, 10, 0), "attempts 0 is not in 5.."),
    (lambda s: edited(edited(s, 10, 7), 11, 3), "unreachable 3 is not in 0..2"),
    (lambda s: edited(s, 10, 2**64), "attempts 18446744073709551616 is too large"),
    (lambda s: edited(s, 12, -1.0), "seconds -1.0 is not a time"),
    (lambda s: edited(s, 12, float("nan")), "seconds nan is not a time"),
    (lambda s: edited(s, 12, 1), "seconds is of type int, not float"),
    (lambda s: edited(s, 9, True), "count placed is of type bool, not int"),
    (lambda s: edited(s, 6, "fast"), "engine is of type str, not int"),
    (lambda s: edited(s, 17, "xy"), "its discs are of type str, not bytes"),
    (lambda s: edited(s, 15, 2), "motion 2 is not in 0..1"),
    (lambda s: edited(s, 16, 1), "stick is of type int, not float"),
    (lambda s: edited(edited(s, 15, 1), 16, 0.5), "not a run's geometry: "),  # a walk at nearest contact
    (lambda s: disc_moved(s, np.inf, 0), "disc 5 lies at (inf, 0.000000), outside the launch circle"),
    (lambda s: disc_moved(s, np.nan, 0), "outside the launch circle"),
    (lambda s: disc_moved(s, 3e9, 0), "outside the launch circle"),
    (lambda s: disc_moved(s, 800, 800), "outside the launch circle"),  # 1131 px from the seed
    (lambda s: edited(s, 17, np.array([1, 0] + [0] * 10, np.float32).tobytes()),
     "disc 0 lies at (1.000000, 0.000000), not at the centre"),
]


@pytest.mark.parametrize("edit, words", BROKEN_STATES, ids=[w for _, w in BROKEN_STATES])
def test_a_pickle_that_is_no_run_is_refused(edit, words):
    # As strictly as a record: nothing made from the state can run away.
    run = haftperlen.grow(0, seed=1, limit=5)
    for earlier in (False, True):
        with pytest.raises(ValueError) as raised:
            pickle.loads(pickled(run, edit(run.__getstate__()), earlier))
        assert words in str(raised.value)


def test_a_pickle_of_the_version_before_the_walk_reads_as_ballistic():
    run = haftperlen.grow(0, seed=1, limit=5)
    state = run.__getstate__()
    before = (2,) + state[1:15] + state[17:]
    back = haftperlen._haftperlen._run_from_state(before)
    assert (back.motion, back.stick) == ("ballistic", 1.0)
    assert back._record_line() == run._record_line()


def test_an_edited_pickle_at_the_edge_of_the_launch_circle_is_a_run():
    # The largest distance a disc may lie at is the launch radius itself.
    state = disc_moved(haftperlen.grow(0, seed=1, limit=5).__getstate__(), 1000, 0)
    assert haftperlen._haftperlen._run_from_state(state).discs[-1].tolist() == [1000.0, 0.0]


def test_a_run_made_by_new_alone_raises_on_every_use():
    empty = haftperlen.Run.__new__(haftperlen.Run)
    names = [n for n in dir(haftperlen.Run) if not n.startswith("__")]
    names += ["__getstate__", "__repr__", "__reduce__"]
    assert {"discs", "state_hash", "seed", "record", "_record_line"} <= set(names)
    for name in names:
        if name == "_set_state":
            continue
        with pytest.raises(TypeError, match="an empty Run"):
            value = getattr(empty, name)
            if callable(value):
                value()
    with pytest.raises(TypeError, match="an empty Run"):
        pickle.dumps(empty)


LIMITED_CHILD = """
import resource, haftperlen
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
run = haftperlen.grow(count=20_000_000, radius=1, precision="double", seed=1, limit=10)
grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
print(run.count, run.discs.shape[0], grown // 1024)
"""


def test_a_limited_run_takes_the_memory_of_its_limit():
    import subprocess
    import sys

    done = subprocess.run([sys.executable, "-c", LIMITED_CHILD], capture_output=True, text=True, timeout=120)
    count, rows, megabytes = map(int, done.stdout.split())
    assert (count, rows) == (10, 11)
    # A store for the count would be 640 MB.
    assert megabytes < 100, f"{megabytes} MB for 10 discs"


def test_threads_asking_one_run_for_its_record_get_one_record():
    import threading

    expected = blank_seconds(haftperlen.grow(2, seed=3, limit=3000)._record_line())
    for _ in range(5):
        run = haftperlen.grow(2, seed=3, limit=3000)
        start = threading.Barrier(4)
        lines = []

        def ask():
            start.wait()
            lines.append(run._record_line())

        threads = [threading.Thread(target=ask) for _ in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=60)
        # One line, made once: the same seconds in each.
        assert len(set(lines)) == 1 and blank_seconds(lines[0]) == expected
