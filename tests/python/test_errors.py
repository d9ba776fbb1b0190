# SPDX-License-Identifier: GPL-3.0-or-later
# Bad arguments: ValueError or TypeError in the tool's words, never a crash.
import re

import numpy as np
import pytest

import haftperlen
from conftest import tool, without_seconds

# (grow's arguments, the tool's arguments for the same mistake or None,
#  exception, words)
CASES = [
    (dict(entry=4, seed=1), ["--entry", "4"], ValueError, "entry: 4 is not in 0..3"),
    (dict(entry=-1, seed=1), ["--entry", "-1"], ValueError, "entry: -1 is not in 0..3"),
    (dict(seed=-1), ["--seed", "-1"], ValueError, "seed: -1 is not in 0..4294967295"),
    (dict(seed=2**32), ["--seed", str(2**32)], ValueError, "seed: 4294967296 is not in 0..4294967295"),
    (dict(seed=2**80), None, ValueError, "is not in 0..4294967295"),
    (dict(seed=1, limit=1001), ["--limit", "1001"], ValueError, "limit: 1001 not in 1..1000 for entry 0"),
    (dict(entry=1, seed=1, limit=0), None, ValueError, "limit: 0 not in 1..5000 for entry 1"),
    (dict(seed=1, engine="slow"), ["--engine", "slow"], ValueError, "engine: slow not in {fast,literal}"),
    (dict(seed=1, precision="half"), None, ValueError, "precision: half not in {single,double}"),
    (dict(seed=1, contact="last"), None, ValueError, "contact: last not in {nearest,first}"),
    (dict(seed=1, launch="circle"), None, ValueError, "launch: circle not in {aimed,lines}"),
    (dict(seed=1, count=0), ["--count", "0"], ValueError, "count: 0 is not in 1..100000000"),
    (dict(seed=1, count=100000001), ["--count", "100000001"], ValueError,
     "count: 100000001 is not in 1..100000000"),
    (dict(seed=1, radius=5, launch_radius=19), ["--radius", "5", "--launch-radius", "19"], ValueError,
     "launch_radius=19: the launch radius must be at least 4 * radius for more than one disc (20)"),
    (dict(seed=1, count=1, radius=5, launch_radius=10), ["--count", "1", "--radius", "5", "--launch-radius", "10"],
     ValueError, "launch_radius=10: the launch radius must be at least 2 * radius + 1 (11)"),
    (dict(entry=1, seed=1, count=500), ["--entry", "1", "--count", "500"], ValueError,
     "entry and count do not go together: an entry is a whole geometry (entry=1 is count 5000, "),
    (dict(entry=0, seed=1, precision="single"), ["--entry", "0", "--precision", "single"], ValueError,
     "entry and precision do not go together"),
    (dict(seed=1, radius=2000), ["--radius", "2000"], ValueError,
     "single precision carries launch radii up to 12582 px, and the launch radius chosen for 1000 discs "
     "of radius 2000 is 316300: give precision=double or launch_radius up to 12582"),
    # The deflection by the tool's rule, as written: an int, a str, a float by its repr.
    (dict(seed=1, deflection=90.5), ["--deflection", "90.5"], ValueError,
     "deflection=90.5: the deflection must be more than 0 and at most 90 degrees"),
    (dict(seed=1, deflection=0), ["--deflection", "0"], ValueError,
     "deflection=0: the deflection must be more than 0 and at most 90 degrees"),
    (dict(seed=1, deflection=12.345), ["--deflection", "12.345"], ValueError,
     "deflection: 12.345 is not degrees with at most two decimals, more than 0 and at most 90"),
    (dict(seed=1, deflection="12.345"), ["--deflection", "12.345"], ValueError,
     "deflection: 12.345 is not degrees with at most two decimals"),
    (dict(seed=1, deflection=1e-05), ["--deflection", "1e-05"], ValueError,
     "deflection: 1e-05 is not degrees"),
    (dict(seed=1, deflection=-5), None, ValueError, "deflection: -5 is not degrees"),
    (dict(seed=1, deflection=" 45"), None, ValueError, "deflection:  45 is not degrees"),
    (dict(seed=1, deflection=float("nan")), None, ValueError, "deflection: nan is not degrees"),
    (dict(seed=1, deflection=0.1 + 0.2), None, ValueError, "deflection: 0.30000000000000004 is not degrees"),
    (dict(seed=3, count=400, radius=5, launch_radius=30), None, ValueError,
     "the cluster reached the launch circle after "),
    (dict(seed=1, count=100000000, radius=2001), ["--count", "100000000", "--radius", "2001"], ValueError,
     "launch_radius: give one for 100000000 discs of radius 2001; the default would pass 100000000"),
    (dict(seed=1, count=100, radius=1, launch_radius=20000),
     ["--count", "100", "--radius", "1", "--launch-radius", "20000"], ValueError,
     "launch_radius=20000: single precision carries launch radii up to 12582 px; give precision=double"),
    (dict(seed="1"), None, TypeError, "seed must be an int, not str"),
    (dict(seed=1.0), None, TypeError, "seed must be an int, not float"),
    (dict(seed=True), None, TypeError, "seed must be an int, not bool"),
    (dict(entry="3", seed=1), None, TypeError, "entry must be an int, not str"),
    (dict(seed=1, deflection=[45]), None, TypeError, "deflection must be a number of degrees or a str, not list"),
    (dict(seed=1, deflection=True), None, TypeError, "deflection must be a number of degrees or a str, not bool"),
    (dict(seed=1, precision=2), None, TypeError, "precision must be a str, not int"),
    (dict(seed=np.True_), None, TypeError, "seed must be an int, not bool"),
    (dict(seed=np.float64(3)), None, TypeError, "seed must be an int, not float64"),
    (dict(seed=np.int64(-1)), None, ValueError, "seed: -1 is not in 0..4294967295"),
    (dict(entry=1, count=500, seed=1), ["--entry", "1", "--count", "500"], ValueError,
     "entry and count do not go together: an entry is a whole geometry (entry=1 is count 5000"),
    (dict(entry=0, deflection=30, seed=1), ["--entry", "0", "--deflection", "30"], ValueError,
     "entry and deflection do not go together"),
    (dict(entry=2, precision="double", seed=1), ["--entry", "2", "--precision", "double"], ValueError,
     "entry and precision do not go together"),
    (dict(seed=1, engine=None), None, TypeError, "engine must be a str, not NoneType"),
    # A NUL is refused, never read as the end of the text.
    (dict(seed=1, launch="lines\0"), None, ValueError, "launch: 'lines\\x00' holds a NUL character"),
    (dict(seed=1, contact="first\0x"), None, ValueError, "contact: 'first\\x00x' holds a NUL"),
    (dict(seed=1, engine="fast\0"), None, ValueError, "engine: 'fast\\x00' holds a NUL"),
    (dict(seed=1, precision="double\0"), None, ValueError, "precision: 'double\\x00' holds a NUL"),
    (dict(seed=1, deflection="45\0"), None, ValueError, "deflection: '45\\x00' holds a NUL"),
    (dict(seed=1, deflection=np.float32(45)), None, TypeError,
     "deflection must be a number of degrees or a str, not float32"),
    (dict(seed=1, deflection=np.bool_(True)), None, TypeError,
     "deflection must be a number of degrees or a str, not bool"),
    (dict(), None, TypeError, "seed"),
    (dict(seed=1, colour=3), None, TypeError, "colour"),
]


def as_python(message):
    """The tool's refusal in Python's names: --launch-radius 19 is
    launch_radius=19, --count is count."""
    message = re.sub(r"--([a-z-]+) ([0-9][0-9.]*|single|double)\b",
                     lambda m: m[1].replace("-", "_") + "=" + m[2], message)
    return re.sub(r"--([a-z-]+)", lambda m: m[1].replace("-", "_"), message)


@pytest.mark.parametrize("kwargs, tool_args, error, words", CASES, ids=[c[3][:40] for c in CASES])
def test_grow_refuses(kwargs, tool_args, error, words):
    with pytest.raises(error) as raised:
        haftperlen.grow(**kwargs)
    assert words in str(raised.value)
    if tool_args:
        refused = tool(*tool_args, "--stats", check=False)
        assert refused.returncode == 2
        assert words in as_python(refused.stderr), refused.stderr


@pytest.mark.parametrize("kwargs, words", [
    (dict(seed=4294967295, runs=2), "seed 4294967295 with runs 2 passes seed 4294967295"),
    (dict(seed=1, runs=0), "runs: 0 is not in 1..4294967295"),
    (dict(seed=1, runs=2, jobs=0), "jobs: 0 is not in 1..1024"),
])
def test_ensemble_refuses(kwargs, words):
    with pytest.raises(ValueError, match=words):
        haftperlen.ensemble(**kwargs)


def test_summarize_refuses_what_the_tool_refuses():
    runs = [r.record() for r in haftperlen.ensemble(0, seed=1, runs=2, limit=30)]
    other = haftperlen.grow(0, seed=3, limit=31).record()
    for records, words in [
        ([], "no runs"),
        ([runs[0], runs[0]], "record 2: seed 1 appears again (first at record 1)"),
        ([dict(runs[0], radius=4)], "not a run's record"),
        ([dict(runs[0], rg="far")], "not a run's record: \"rg\" is not a number"),
        ([dict(runs[0], unreachable=runs[0]["attempts"])], "\"unreachable\""),
        # Another count under another rule: no sweep, which is one model.
        ([runs[0], haftperlen.grow(0, seed=3, limit=31, contact="first").record()],
         "differ in count (30, 31) and contact (nearest, first)"),
    ]:
        with pytest.raises(ValueError) as raised:
            haftperlen.summarize(records)
        assert words in str(raised.value)
    # Runs of two geometries (here two limits) are two ensembles, each
    # summarized as if alone, in the order of their counts; as a sweep over
    # the count, each also says where its slope is read, and two counts are
    # too few to extrapolate.
    with pytest.warns(UserWarning, match="no extrapolation .* only"):
        both = haftperlen.summarize([other] + runs)
    assert isinstance(both, list) and len(both) == 2
    sweep = {"runs_per_second", "sweep_point", "extrapolation"}
    for summary, alone in zip(both, [runs, [other]]):
        expected = haftperlen.summarize(alone)
        assert summary["extrapolation"] is None and "sweep_point" in summary
        assert {k: v for k, v in summary.items() if k not in sweep} == \
            {k: v for k, v in expected.items() if k not in sweep}
    with pytest.raises(TypeError, match="a record must be a dict, a Run or a JSON line, not int"):
        haftperlen.summarize([1])
    with pytest.raises(ValueError, match="fit_range"):
        haftperlen.summarize(runs, fit_range=(5, 2))


@pytest.mark.parametrize("kwargs", [
    dict(seed=np.int64(3)),
    dict(entry=np.uint8(1), seed=np.int32(3), limit=np.int16(40)),
    dict(seed=3, count=np.int64(300), radius=np.int64(4), launch_radius=np.uint16(1000),
         deflection=np.int16(30)),
    dict(seed=3, count=300, deflection=np.float64(12.34)),
], ids=["seed", "entry-and-limit", "geometry", "float64-degrees"])
def test_numpy_integers_are_whole_numbers(kwargs):
    as_ints = {k: v.item() for k, v in kwargs.items() if isinstance(v, np.generic)}
    as_ints = dict(kwargs, **as_ints)
    assert haftperlen.grow(**kwargs).state_hash == haftperlen.grow(**as_ints).state_hash
    runs = haftperlen.ensemble(seed=np.int64(3), runs=np.int64(2), jobs=np.int8(1),
                               **{k: v for k, v in kwargs.items() if k != "seed"})
    assert [r.seed for r in runs] == [3, 4]


def test_summarize_refuses_a_bad_fit_range_in_a_line():
    runs = [r.record() for r in haftperlen.ensemble(0, seed=1, runs=3, limit=30)]
    for fit_range in [(5,), (1, 2, 3), 5, "3,9", (1, "x"), (None, 5), (5, float("inf")),
                      (0, None), (float("nan"), None)]:
        with pytest.raises(ValueError, match="^fit_range: ") as raised:
            haftperlen.summarize(runs, fit_range=fit_range)
        # The records are never shown.
        assert len(str(raised.value)) < 200, str(raised.value)


def test_summarize_reads_a_path_and_never_iterates_a_str(tmp_path):
    tool("--entry", 0, "--seed", 1, "--runs", 3, "--limit", 30, "--jsonl", tmp_path / "r.jsonl")
    expected = haftperlen.summarize(haftperlen.read_jsonl(tmp_path / "r.jsonl"))
    for path in [tmp_path / "r.jsonl", str(tmp_path / "r.jsonl")]:
        assert without_seconds(haftperlen.summarize(path)) == without_seconds(expected)
    line = (tmp_path / "r.jsonl").read_text().splitlines()[0]
    with pytest.raises(TypeError, match="not a single JSON line; put a line in a list"):
        haftperlen.summarize(line)
    with pytest.raises(FileNotFoundError):
        haftperlen.summarize(str(tmp_path / "missing.jsonl"))


def test_read_jsonl_refuses_a_binary_file(tmp_path):
    tool("--entry", 0, "--seed", 1, "--runs", 2, "--limit", 20, "--jsonl", tmp_path / "r.jsonl")
    good = (tmp_path / "r.jsonl").read_bytes()
    (tmp_path / "bin.jsonl").write_bytes(good + b"\x89PNG\r\n\x1a\n\xff\xfe\n")
    with pytest.raises(ValueError, match=r"bin\.jsonl:3: not a run's record: not UTF-8 text"):
        haftperlen.read_jsonl(tmp_path / "bin.jsonl")


def test_records_holding_numpy_numbers_are_summarized():
    # As a DataFrame's rows or a hand's edits leave them.
    runs = [r.record() for r in haftperlen.ensemble(0, seed=1, runs=3, limit=30)]
    numpy_runs = [dict(r, seed=np.int64(r["seed"]), rg=np.float64(r["rg"]),
                       rg_curve=np.array([[p["n"], p["rg"]] for p in r["rg_curve"]]).tolist(),
                       density_profile=np.array(r["density_profile"]))
                  for r in runs]
    assert without_seconds(haftperlen.summarize(numpy_runs)) == without_seconds(haftperlen.summarize(runs))
    with pytest.raises(TypeError, match="a record holds .*, a object, which is no JSON value"):
        haftperlen.summarize([dict(runs[0], rg=object())])


def test_the_docstring_names_what_an_entry_goes_without():
    # What the docstring says an entry goes with none of is what grow refuses
    # beside an entry, even at the entry's own values.
    doc = " ".join(haftperlen.grow.__doc__.split())
    said = re.findall(r"it goes with none of ((?:\w+, )*\w+ and \w+)", doc)
    assert len(said) == 1, said
    named = set(re.split(r", | and ", said[0]))
    own = dict(count=1000, radius=5, launch_radius=1000, deflection=45, precision="single",
               contact="nearest", launch="aimed", limit=10, engine="fast")
    refused = set()
    for name, value in own.items():
        try:
            haftperlen.grow(0, seed=1, **{name: value})
        except ValueError as e:
            assert f"entry and {name} do not go together" in str(e)
            refused.add(name)
    assert named == refused
