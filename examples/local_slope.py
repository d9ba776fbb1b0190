#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Grows an ensemble with the haftperlen module and plots the local slope of
the mass-radius relation, d ln N / d ln r, against r, with the ensemble's
mass-radius dimension from its summary.

The geometry is an entry's (--entry) or the one --count, --radius,
--launch-radius, --deflection and --precision give, as haftperlen-cli takes
them. The local slope is each run's record's own curve where the records
carry one, else it is worked out from the run's discs; the band is one
standard error of the mean wide (none for a single run).

    python3 examples/local_slope.py --entry 1 --runs 20 --output slope.png
    python3 examples/local_slope.py --count 20000 --radius 1 --deflection 22.5 --runs 10
"""
import argparse
import sys
import warnings

import matplotlib

matplotlib.use("Agg")  # a file, no display needed
import matplotlib.pyplot as plt
import numpy as np

import haftperlen


def local_slope(run, radii):
    """d ln N / d ln r of the run's discs within r of the seed: the record's
    own curve where the records carry one, else from the discs."""
    record = run.record()
    if record.get("local_slope_mass_radius"):
        points = record["local_slope_mass_radius"]
        return np.interp(radii, [p["r"] for p in points], [p["slope"] for p in points],
                         left=np.nan, right=np.nan), record
    distance = np.hypot(run.discs[:, 0], run.discs[:, 1])
    mass = np.searchsorted(np.sort(distance), radii, side="right")  # N(r), the seed included
    return np.gradient(np.log(mass), np.log(radii)), record


def mean_and_se(curves):
    """The mean of the curves at each radius, over the runs that reach it, and
    its standard error (NaN where fewer than two runs do), without NumPy's
    warnings about empty slices."""
    reached = np.sum(~np.isnan(curves), axis=0)
    total = np.where(np.isnan(curves), 0.0, curves).sum(axis=0)
    mean = np.full(curves.shape[1], np.nan)
    np.divide(total, reached, out=mean, where=reached > 0)
    se = np.full(curves.shape[1], np.nan)
    several = reached > 1
    if several.any():
        deviations = np.where(np.isnan(curves), 0.0, curves - mean)[:, several]
        se[several] = np.sqrt((deviations ** 2).sum(axis=0) / (reached[several] - 1)
                              / reached[several])
    return mean, se


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        epilog=__doc__.split("\n\n", 1)[1],
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--entry", type=int, help="an entry's whole geometry, 0..3 "
                        "(default 0 when no geometry option is given)")
    parser.add_argument("--count", type=int, help="discs each run places")
    parser.add_argument("--radius", type=int, help="the discs' radius in pixels")
    parser.add_argument("--launch-radius", type=int,
                        help="the launch circle's radius in pixels (default: the tool's)")
    parser.add_argument("--deflection", type=str,
                        help="the largest deflection in degrees, at most two decimals (default 45)")
    parser.add_argument("--precision", choices=["single", "double"],
                        help="single (default) or double")
    parser.add_argument("--seed", type=int, default=1, help="the first seed (default 1)")
    parser.add_argument("--runs", type=int, default=10, help="runs in the ensemble (default 10)")
    parser.add_argument("--output", default="local_slope.png",
                        help="the plot, .png or .svg (default local_slope.png)")
    args = parser.parse_args()

    try:
        ensemble = haftperlen.ensemble(args.entry, seed=args.seed, runs=args.runs,
                                       count=args.count, radius=args.radius,
                                       launch_radius=args.launch_radius,
                                       deflection=args.deflection, precision=args.precision)
        runs = list(ensemble)
    except (ValueError, TypeError, RuntimeError) as error:
        sys.exit(f"local_slope.py: {error}")
    # From four disc radii out to half the smallest aggregate's extent.
    outer = min(run.record()["max_distance"] for run in runs) / 2
    radii = np.geomspace(4 * runs[0].radius, max(outer, 4 * runs[0].radius * 1.01), 40)
    curves, records = zip(*(local_slope(run, radii) for run in runs))
    mean, se = mean_and_se(np.array(curves))
    with warnings.catch_warnings():
        # Only d_mass_radius is read here: a profile fit's absence (too few
        # runs for one) is no concern of this plot.
        warnings.filterwarnings("ignore", message="no profile fit")
        summary = haftperlen.summarize(records)

    fig, ax = plt.subplots(figsize=(6, 4), layout="constrained")
    if len(runs) > 1:
        ax.fill_between(radii, mean - se, mean + se, alpha=0.3, label="± standard error")
    ax.plot(radii, mean, label=f"mean of {len(runs)} runs" if len(runs) > 1 else "one run")
    dimension = summary["d_mass_radius"]["mean"]
    if dimension is not None:
        ax.axhline(dimension, color="k", linestyle="--", label=f"d_mass_radius {dimension:.3f}")
    ax.set_xscale("log")
    ax.set_xlabel("r (pixels)")
    ax.set_ylabel("local slope d ln N / d ln r")
    first = runs[0]
    geometry = (f"entry {first.entry}" if first.entry is not None else
                f"count {first.count}, radius {first.radius}, launch radius "
                f"{first.launch_radius}, deflection {first.deflection:g}, {first.precision}")
    seeds = f"seed {args.seed}" if len(runs) == 1 else \
        f"seeds {args.seed}..{args.seed + len(runs) - 1}"
    ax.set_title(f"{geometry}, {seeds}", fontsize=9)
    ax.legend()
    fig.savefig(args.output)
    print(args.output)


if __name__ == "__main__":
    main()
