# SPDX-License-Identifier: GPL-3.0-or-later
# Types of the haftperlen package, for editors and type checkers.
import os
from typing import Any, Iterable, Iterator, Literal, Optional, SupportsIndex, Union

import numpy as np
import numpy.typing as npt

__all__ = ["Run", "Ensemble", "grow", "ensemble", "summarize", "read_jsonl"]

class Run:
    """One finished run."""
    @property
    def discs(self) -> npt.NDArray[Union[np.float32, np.float64]]:
        """The seed and the placed discs, shape (n + 1, 2), read-only, no copy."""
    @property
    def seed(self) -> int: ...
    @property
    def entry(self) -> Optional[int]: ...
    @property
    def count(self) -> int: ...
    @property
    def radius(self) -> int: ...
    @property
    def launch_radius(self) -> int: ...
    @property
    def deflection(self) -> float: ...
    @property
    def precision(self) -> Literal["single", "double"]: ...
    @property
    def engine(self) -> Literal["fast", "literal"]: ...
    @property
    def contact(self) -> Literal["nearest", "first"]: ...
    @property
    def launch(self) -> Literal["aimed", "lines"]: ...
    @property
    def motion(self) -> Literal["ballistic", "brownian"]: ...
    @property
    def stick(self) -> float:
        """The chance that a walker's touch sticks (1 for ballistic runs)."""
    @property
    def attempts(self) -> int: ...
    @property
    def unreachable(self) -> int: ...
    @property
    def state_hash(self) -> str: ...
    @property
    def seconds(self) -> float: ...
    def record(self) -> dict[str, Any]:
        """The dict haftperlen-cli writes to --jsonl for this run; safe from several threads.

        Its measures are the README's, under the same keys, among them
        ``active_width`` (list of {"n", "width"}), ``gyration`` ({"lambda1",
        "lambda2", "asphericity"}), ``box_dimension`` and
        ``box_dimension_fit_se``, and ``lacunarity`` (list of {"box",
        "lacunarity"})."""
    def __getstate__(self) -> tuple[Any, ...]: ...
    def __setstate__(self, state: tuple[Any, ...]) -> None: ...

class Ensemble(Iterator[Run]):
    """Runs in seed order."""
    def __iter__(self) -> Ensemble: ...
    def __next__(self) -> Run: ...
    def close(self) -> None: ...
    def __enter__(self) -> Ensemble: ...
    def __exit__(self, *args: object) -> None: ...

def grow(
    entry: Optional[SupportsIndex] = None,
    *,
    seed: SupportsIndex,
    count: Optional[SupportsIndex] = None,
    radius: Optional[SupportsIndex] = None,
    launch_radius: Optional[SupportsIndex] = None,
    deflection: Union[float, int, str, None] = None,
    precision: Optional[Literal["single", "double"]] = None,
    engine: Literal["fast", "literal"] = "fast",
    limit: Optional[SupportsIndex] = None,
    contact: Optional[Literal["nearest", "first"]] = None,
    launch: Optional[Literal["aimed", "lines"]] = None,
    motion: Optional[Literal["ballistic", "brownian"]] = None,
    stick: Optional[float] = None,
) -> Run: ...
def ensemble(
    entry: Optional[SupportsIndex] = None,
    *,
    seed: SupportsIndex,
    runs: SupportsIndex,
    jobs: Optional[SupportsIndex] = None,
    count: Optional[SupportsIndex] = None,
    radius: Optional[SupportsIndex] = None,
    launch_radius: Optional[SupportsIndex] = None,
    deflection: Union[float, int, str, None] = None,
    precision: Optional[Literal["single", "double"]] = None,
    engine: Literal["fast", "literal"] = "fast",
    limit: Optional[SupportsIndex] = None,
    contact: Optional[Literal["nearest", "first"]] = None,
    launch: Optional[Literal["aimed", "lines"]] = None,
    motion: Optional[Literal["ballistic", "brownian"]] = None,
    stick: Optional[float] = None,
) -> Ensemble: ...
def summarize(
    records: Union[Iterable[Union[dict[str, Any], Run, str]], str, os.PathLike[str]],
    fit_range: Optional[tuple[float, Optional[float]]] = None,
) -> Union[dict[str, Any], list[dict[str, Any]]]:
    """The tool's summary; profile_fit (or None, with a warning) carries
    gamma_sys and shrinkage beside the fit's parameters. In a sweep over the
    count, each summary's sweep_point and extrapolation (d_infinity,
    d_infinity_se, omega, omega_se, ..., or None with a warning)."""
def read_jsonl(path: Union[str, os.PathLike[str]], *, pandas: bool = False) -> Any: ...
