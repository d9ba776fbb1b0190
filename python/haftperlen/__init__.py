# SPDX-License-Identifier: GPL-3.0-or-later
"""Aggregates of equal discs grown by ballistic aggregation, in Python.

The runs are those of ``haftperlen-cli``: the same discs bit for bit, the same
records and summaries.

    >>> import haftperlen
    >>> run = haftperlen.grow(entry=3, seed=4)
    >>> run.state_hash
    'ec767e631a9cfc02'
    >>> run.discs.shape
    (80001, 2)
"""
from __future__ import annotations

import json
import os
import warnings
from typing import Any, Iterable, Iterator, Optional, Union

from . import _haftperlen
from ._haftperlen import Ensemble, Run

__all__ = ["Run", "Ensemble", "grow", "ensemble", "summarize", "read_jsonl"]


def _record(self: Run) -> dict:
    """The dict haftperlen-cli writes to --jsonl for this run, measures and
    density_profile included (``seconds`` is this run's own growth time)."""
    return json.loads(self._record_line())


Run.record = _record


def _run_from_state(state: tuple) -> Run:
    """The Run a pickle holds, its state checked as strictly as a record."""
    return _haftperlen._run_from_state(state)


def _reduce(self: Run) -> tuple:
    # A call of a function of this package, which every pickle protocol can
    # say: protocols 0 and 1 cannot make an object of an extension's class.
    return _run_from_state, (self.__getstate__(),)


Run.__reduce__ = _reduce  # type: ignore[method-assign]
# Pickles of earlier versions make a Run with Run.__new__ and set its state.
Run.__setstate__ = Run._set_state  # type: ignore[attr-defined]


def grow(
    entry: Optional[int] = None,
    *,
    seed: int,
    count: Optional[int] = None,
    radius: Optional[int] = None,
    launch_radius: Optional[int] = None,
    deflection: Union[float, int, str, None] = None,
    precision: Optional[str] = None,
    engine: str = "fast",
    limit: Optional[int] = None,
    contact: Optional[str] = None,
    launch: Optional[str] = None,
    motion: Optional[str] = None,
    stick: Optional[float] = None,
) -> Run:
    """Grows one run, as ``haftperlen-cli --entry ENTRY --seed SEED`` does.

    entry: 0..3 (0 = 1000 discs of radius 5, 1 = 5000 of radius 3,
        2 = 20000 of radius 2, 3 = 80000 of radius 1); 0 when not given.
        An entry is a whole geometry: it goes with none of count, radius,
        launch_radius, deflection and precision, as --entry in the tool.
    seed: the generator's seed, 0..4294967295.
    count: discs placed after the seed, 1..100000000.
    radius: the disc radius in pixels.
    launch_radius: the launch circle's radius in pixels, at least 4 * radius
        (2 * radius + 1 for one disc); by default the entries' 1000 for their
        count and radius, otherwise one well outside the cluster.
    deflection: the largest deflection in degrees, more than 0 and at most
        90, with at most two decimals as written (default 45): an int, a str
        such as "12.34", or a float read as its repr shows it, so 12.34 is
        taken and 12.345 or 1e-05 refused, as the tool refuses them.
    precision: "single" (default, the entries') or "double".
    engine: "fast" or "literal" (the step-by-step reference; slow).
    limit: stop after this many placed discs.
    contact: "nearest" (default, the entries' rule: the disc whose centre is
        nearest the launch point among those the line passes within 2R) or
        "first" (the first disc touched in flight, hard discs), as --contact.
    launch: "aimed" (default, from the launch circle toward the centre) or
        "lines" (random lines over a disk holding the cluster), as --launch.
        Both go with an entry too; its geometry under another rule is no
        longer that entry (``entry`` is None).
    motion: "ballistic" (default, straight flights) or "brownian" (random
        walks from a circle just outside the cluster that stick at first
        contact), as --motion; a walk takes no deflection, contact "nearest"
        or launch "lines". See docs/brownian.md.
    stick: with motion "brownian", the chance that a touch sticks, more
        than 0 and at most 1 (default 1), as --stick.

    Whole numbers may be Python or NumPy integers (anything operator.index
    takes, bool aside), the deflection too.

    Returns a Run: ``discs`` (NumPy, shape (n + 1, 2), seed first), ``seed``,
    ``attempts``, ``unreachable``, ``state_hash`` and ``record()``. A Run can
    be pickled; ``record()`` may be called from several threads.
    Bad arguments raise ValueError or TypeError with the tool's wording; so
    does a run that reaches the launch circle (ValueError naming its seed).
    Ctrl+C (KeyboardInterrupt) stops the growth within a few hundredths of
    a second.
    """
    return _haftperlen.grow(entry, seed=seed, count=count, radius=radius,
                            launch_radius=launch_radius, deflection=deflection,
                            precision=precision, engine=engine, limit=limit,
                            contact=contact, launch=launch, motion=motion, stick=stick)


def ensemble(
    entry: Optional[int] = None,
    *,
    seed: int,
    runs: int,
    jobs: Optional[int] = None,
    count: Optional[int] = None,
    radius: Optional[int] = None,
    launch_radius: Optional[int] = None,
    deflection: Union[float, int, str, None] = None,
    precision: Optional[str] = None,
    engine: str = "fast",
    limit: Optional[int] = None,
    contact: Optional[str] = None,
    launch: Optional[str] = None,
    motion: Optional[str] = None,
    stick: Optional[float] = None,
) -> Ensemble:
    """Grows runs with the seeds seed, seed + 1, ..., seed + runs - 1 on
    ``jobs`` threads (default: the CPUs this process may use), as
    ``haftperlen-cli --runs RUNS --jobs JOBS`` does, and yields them in seed
    order; run i is exactly ``grow(seed=seed + i)``. Each run's record is made
    on the thread that grew it.

    The threads grow without the GIL. Ctrl+C (KeyboardInterrupt) stops the
    ensemble between runs; so does ``close()`` or leaving a ``with`` block.
    Several Python threads may iterate one ensemble: each run goes to one of
    them, and all of them stop at its end or at ``close()`` from any thread.
    A run that reaches the launch circle raises grow()'s ValueError, naming
    its seed. The other arguments are grow()'s.
    """
    return _haftperlen.ensemble(entry, seed=seed, runs=runs, jobs=jobs, count=count,
                                radius=radius, launch_radius=launch_radius,
                                deflection=deflection, precision=precision,
                                engine=engine, limit=limit, contact=contact, launch=launch,
                                motion=motion, stick=stick)


def _plain(value: Any) -> Any:
    """A NumPy number or array in a record (from a DataFrame, or set by hand)
    as the Python number or list it holds."""
    if hasattr(value, "tolist"):
        return value.tolist()
    raise TypeError(f"a record holds {value!r}, a {type(value).__name__}, which is no JSON value")


def _line(record: Union[dict, Run, str]) -> str:
    if isinstance(record, Run):
        return record._record_line().rstrip("\n")
    if isinstance(record, str):
        return record.rstrip("\n")
    if isinstance(record, dict):
        return json.dumps(record, default=_plain)
    raise TypeError(f"a record must be a dict, a Run or a JSON line, not {type(record).__name__}")


def _fit_range(fit_range: Any) -> Optional[tuple[float, Optional[float]]]:
    """(RMIN, RMAX) as two floats, RMAX None for no upper bound (the tool's
    "RMIN,"); a short error for anything else, which never shows the
    records."""
    if fit_range is None:
        return None
    try:
        low, high = fit_range
        return float(low), None if high is None else float(high)
    except (TypeError, ValueError):
        shown = repr(fit_range)
        shown = shown if len(shown) <= 60 else shown[:57] + "..."
        raise ValueError(f"fit_range: {shown} is not (RMIN, RMAX), two numbers") from None


def summarize(records: Union[Iterable[Union[dict, Run, str]], str, os.PathLike],
              fit_range: Optional[tuple[float, Optional[float]]] = None) -> Union[dict, list]:
    """The summary ``haftperlen-cli summarize`` prints for these records:
    dicts as read_jsonl gives them, Runs, or JSON lines; or the path of a
    --jsonl file (a str or os.PathLike), read with read_jsonl. fit_range is the
    tool's --fit-range (RMIN, RMAX) in units of the disc radius; (RMIN, None)
    leaves it open above, as the tool's "RMIN,". Records of
    one geometry give one summary (a dict); records of several give a list
    of summaries, one per geometry, in the tool's order (by count, radius,
    launch radius, deflection, precision, contact, launch, motion, stick).

    Refuses with ValueError what the tool refuses: a seed twice within a
    geometry, a record that is not one. Warns (UserWarning)
    where the tool warns: seeds missing from the range, runs without a
    density_profile, records of several program versions, a profile_fit
    that is null (fitted radii beyond some run's max_distance, fewer than 5
    runs with a profile). profile_fit holds the generalised least-squares
    fit with gamma_sys and shrinkage. In a sweep over the count, each
    summary carries sweep_point (where its local slope is read, from how many
    runs) and the same extrapolation of the local slope to infinite N
    (d_infinity, omega, their bootstrap errors, and the exponents with D held
    at 2, against N and r), or None with a warning naming why.
    """
    fit_range = _fit_range(fit_range)
    if isinstance(records, (str, bytes, os.PathLike)):
        # A str is a path, never a sequence of one-letter records.
        if isinstance(records, bytes) or (isinstance(records, str)
                                          and records.lstrip().startswith("{")):
            raise TypeError("records: a path or an iterable of records, not a single "
                            + ("bytes" if isinstance(records, bytes) else "JSON line")
                            + "; put a line in a list")
        records = read_jsonl(records)
    elif hasattr(records, "to_dict"):  # a pandas DataFrame from read_jsonl
        records = records.to_dict("records")
    summary, notes = _haftperlen.summarize_lines([_line(r) for r in records], fit_range)
    for note in notes:
        warnings.warn(note, stacklevel=2)
    parsed = [json.loads(s) for s in summary]
    return parsed[0] if len(parsed) == 1 else parsed


def read_jsonl(path: Union[str, os.PathLike], *, pandas: bool = False) -> Any:
    """The records of a --jsonl file, as a list of dicts; a pandas DataFrame,
    one row a run, with ``pandas=True`` (pandas must be installed).

    Raises ValueError naming the file and line for a line that is not a run's
    record, as ``haftperlen-cli summarize`` refuses it; blank lines are
    skipped at the file's end only.
    """
    records = []
    blank = None
    with open(path, "rb") as f:
        for number, raw in enumerate(f, 1):
            try:
                line = raw.decode("utf-8")
            except UnicodeDecodeError as e:
                raise ValueError(f"{os.fspath(path)}:{number}: not a run's record: not UTF-8 text "
                                 f"(byte {e.start + 1})") from None
            if not line.strip():
                blank = blank or number
                continue
            if blank:
                raise ValueError(f"{os.fspath(path)}:{blank}: a blank line among the records")
            problem = _haftperlen.record_problem(line.rstrip("\n"))
            if problem:
                raise ValueError(f"{os.fspath(path)}:{number}: not a run's record: {problem}")
            records.append(json.loads(line))
    if pandas:
        import pandas as pd  # only when asked for: pandas is optional

        return pd.DataFrame.from_records(records)
    return records
