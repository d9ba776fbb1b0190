# SPDX-License-Identifier: GPL-3.0-or-later
# A short fuzzing pass over what reads a caller's values: grow's, ensemble's
# and summarize's arguments, pickled states, and the tool's options. Values
# are drawn with a fixed seed from pools of what has broken parsers before
# (bounds and one past them, other types, NaN, a NUL, NumPy scalars); every
# call returns or raises TypeError or ValueError, and the tool exits with
# 0, 1 or 2, never on a signal. A failure names its round: the same seed
# replays it. Whatever can be accepted stays small, so that the pass takes
# seconds (the valid counts, radii and launch radii are small, and the
# step-by-step engine, hours at a large launch circle, is not drawn).
import math
import pickle
import random
import subprocess
import time
import warnings

import numpy as np
import pytest

import haftperlen
from conftest import TOOL

SEED = 26
# A bound on each pass's time, for the slow sanitizer builds: the rounds
# done by then are the pass.
SECONDS = 60

WHOLE = [None, 0, 1, 5, 30, -1, 2**31 - 1, 2**31, 2**32 - 1, 2**32, 2**63, -2**63 - 1, 10**30,
         True, np.True_, 1.0, math.nan, math.inf, "5", "", "5\0", b"5", [5], np.int8(-1),
         np.uint64(2**64 - 1), np.int64(3), np.float32(3), object()]
# Each argument's pool: values a run can take, then values it cannot.
POOLS = {
    "entry": ([None, 0, 1, np.uint8(1)], [4, -1, 2**40, True, "0", 0.0, np.int64(-1)]),
    "seed": ([0, 1, 2**32 - 1, np.int64(7)], [2**32, -1, None, "1", 1.0, np.True_, 2**64]),
    "count": ([1, 5, 30, np.int16(30)], [0, -1, 10**8 + 1, 2**31, None, "30", 30.0, [30]]),
    "radius": ([1, 2, 5, np.int32(2)], [0, -3, 2**31 - 1, 2**31, None, "5", 5.5]),
    "launch_radius": ([1000, 11, 20, np.int64(1000)], [10, 0, 12583, 10**8 + 1, 2**31, None,
                                                       "1000"]),
    "deflection": ([45, 30, 90, 12.34, "45", np.int64(30), np.float64(12.34)],
                   ["12.345", "4 5", " 45", "45\0", -5, 0, 90.01, math.nan, math.inf, True,
                    np.float32(30), [45], None, "1e1", "0x2d", 1e-5]),
    "precision": (["single", "double"], ["half", "", "double\0", None, 1, b"single", "Double"]),
    "engine": (["fast"], ["slow", "", "fast\0", None, 1, b"fast", "FAST"]),
    "limit": ([1, 3, np.int64(3)], [0, -1, 2**31, None, "3", 3.0, True]),
    "contact": (["nearest", "first"], ["last", "", "first\0", None, 0, b"first"]),
    "launch": (["aimed", "lines"], ["circle", "lines\0", None, 1, b"lines"]),
    "runs": ([1, 2, np.int64(2)], [0, -1, 2**32, None, "2", 2.0, True]),
    "jobs": ([None, 1, 2, np.int8(2)], [0, 1025, -1, "1", 1.5]),
}
GROW = ["entry", "seed", "count", "radius", "launch_radius", "deflection", "precision", "engine",
        "limit", "contact", "launch"]


def arguments(rng, names):
    """Some of `names`, mostly with values a run can take, now and then not,
    or with any value at all."""
    chosen = {}
    for name in names:
        if name == "seed" or rng.random() < 0.4:
            valid, invalid = POOLS[name]
            draw = rng.random()
            chosen[name] = rng.choice(valid if draw < 0.85 else invalid if draw < 0.95 else WHOLE)
    return chosen


def rounds(count):
    """The rounds' numbers, ending early once the pass has taken SECONDS."""
    started = time.monotonic()
    for i in range(count):
        if time.monotonic() - started > SECONDS:
            return
        yield i


def test_grow_and_ensemble_take_or_refuse_anything():
    rng = random.Random(SEED)
    accepted = 0
    for i in rounds(800):
        kwargs = arguments(rng, GROW)
        try:
            if i % 4 == 0:
                kwargs.update(arguments(rng, ["runs", "jobs"]))
                kwargs.setdefault("runs", 1)
                runs = list(haftperlen.ensemble(**kwargs))
                assert len(runs) == kwargs["runs"]
            else:
                run = haftperlen.grow(**kwargs)
                assert run.discs.shape == (run.count + 1, 2) and len(run.state_hash) == 16
            accepted += 1
        except (TypeError, ValueError):
            pass
        except Exception as e:  # anything else is a fault, named with its round
            raise AssertionError(f"round {i}: {kwargs!r}: {type(e).__name__}: {e}") from e
    # The pools hold what grows as well as what is refused.
    assert accepted > 20


STATE_VALUES = WHOLE + [0.0, -1.0, 1e300, b"", b"\0" * 16, (), None]


def mutated_state(rng, state):
    state = list(state)
    for _ in range(rng.randint(1, 3)):
        at = rng.randrange(len(state))
        if at == 17 and isinstance(state[17], bytes) and state[17] and rng.random() < 0.7:
            xy = bytearray(state[17])
            for _ in range(rng.randint(1, 4)):
                xy[rng.randrange(len(xy))] = rng.randrange(256)
            state[17] = bytes(xy[:rng.choice([len(xy), len(xy) - 1, 0])])
        else:
            state[at] = rng.choice(STATE_VALUES)
    if rng.random() < 0.05:
        state = state[:rng.randrange(len(state))]
    return tuple(state)


def test_pickled_states_are_runs_or_refused():
    rng = random.Random(SEED)
    runs = [haftperlen.grow(0, seed=1, limit=5), haftperlen.grow(count=5, radius=2, seed=3),
            haftperlen.grow(count=6, radius=3, precision="double", seed=4, contact="first",
                            launch="lines")]
    for i in rounds(3000):
        state = mutated_state(rng, rng.choice(runs).__getstate__())
        try:
            run = haftperlen._haftperlen._run_from_state(state)
        except (TypeError, ValueError):
            continue
        except Exception as e:
            raise AssertionError(f"round {i}: {state!r}: {type(e).__name__}: {e}") from e
        # A state taken is a run whose record can be made.
        assert run.record()["count"] == run.count
        assert pickle.loads(pickle.dumps(run)).state_hash == run.state_hash


RECORD_VALUES = [None, 0, -1, 1e308, -1e308, math.nan, math.inf, 2**64, "x", "\0", "\\q", [], [1],
                 [[1, 2]], {}, {"n": -1}, [{"n": -1, "rg": 1}], True, np.int64(3), np.float64(-1),
                 np.array([1.0, math.nan])]


def test_summarize_takes_or_refuses_any_edited_record():
    rng = random.Random(SEED)
    records = [r.record() for r in haftperlen.ensemble(0, seed=1, runs=3, limit=40)]
    keys = sorted(records[0])
    for i in rounds(400):
        edited = dict(rng.choice(records))
        for _ in range(rng.randint(1, 3)):
            if rng.random() < 0.1:
                edited.pop(rng.choice(keys), None)
            else:
                edited[rng.choice(keys + ["extra"])] = rng.choice(RECORD_VALUES)
        fit_range = rng.choice([None, (2, None), (5, 1), (0, None), (math.nan, 3), "x", (1, 2, 3)])
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                haftperlen.summarize([edited] + records[1:], fit_range=fit_range)
        except (TypeError, ValueError):
            pass
        except Exception as e:
            raise AssertionError(f"round {i}: {edited!r}: {type(e).__name__}: {e}") from e


OPTIONS = {
    "--entry": ["0", "1", "4", "-1", "00", "0x1", "+1", " 1", ""],
    "--count": ["1", "30", "0", "100000001", "1e2", "-5", "30 "],
    "--radius": ["1", "5", "0", "2147483648", "5.0"],
    "--launch-radius": ["1000", "11", "0", "100000001", "12583"],
    "--deflection": ["45", "12.34", "12.345", "0", "90.01", "nan", "+45", " 45", "4e1"],
    "--precision": ["single", "double", "half"],
    "--contact": ["nearest", "first", "last"],
    "--launch": ["aimed", "lines", "circle"],
    "--seed": ["1", "4294967295", "4294967296", "-1", "010", "0x10"],
    "--limit": ["3", "0", "-1", "2147483648"],
    "--runs": ["1", "2", "0", "4294967296"],
    "--jobs": ["1", "2", "0", "1025"],
    "--scale": ["1", "2", "0.25", "8.5", "nan", "0x1p1", "+2", " 2", "1e0", "inf"],
    "--width": ["1", "100", "0", "16385", "x"],
    "--height": ["1", "100", "0", "16385"],
    "--fit-range": ["2,", "3,9", "9,3", "0,", "x", ",", "nan,"],
    "--csv": ["{dir}/a.csv", "{dir}/{seed}.csv", "-", "", "{dir}/none/a.csv", "{dir}/{x}.csv"],
    "--png": ["{dir}/a.png", "{dir}/{seed}.png", "{dir}/a.jpg", "-"],
    "--svg": ["{dir}/a.svg", "{dir}/a.png"],
    "--jsonl": ["{dir}/r.jsonl", "-", "{dir}/{seed}.jsonl"],
    "--plot": ["{dir}/p.png", "{dir}/p.txt"],
}
FLAGS = ["--stats", "--profile", "--summary", "-v", "--frobnicate"]


def test_the_tool_exits_cleanly_on_any_options(tmp_path):
    rng = random.Random(SEED)
    for i in rounds(80):
        args = []
        for option in rng.sample(sorted(OPTIONS), rng.randint(1, 5)):
            args += [option, rng.choice(OPTIONS[option]).replace("{dir}", str(tmp_path))]
        args += rng.sample(FLAGS, rng.randint(0, 2))
        if rng.random() < 0.1:
            args = ["summarize"] + args
        if "--limit" not in args:
            args += ["--limit", "3"]
        done = subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=120)
        where = f"round {i}: {args}: {done.stderr}"
        assert done.returncode in (0, 1, 2), where
        if done.returncode == 2:
            assert done.stderr.count("\n") == 1 and done.stderr.startswith("haftperlen-cli: "), where
