#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Grows an ensemble with the haftperlen module and plots the local slope of
the mass-radius relation, d ln N / d ln r, against r, with the ensemble's
mass-radius dimension from its summary.

    python3 examples/local_slope.py --entry 1 --runs 20 --output slope.png
"""
import argparse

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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--entry", type=int, default=0)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--output", default="local_slope.png")
    args = parser.parse_args()

    runs = list(haftperlen.ensemble(args.entry, seed=args.seed, runs=args.runs))
    # From four disc radii out to half the smallest aggregate's extent.
    outer = min(run.record()["max_distance"] for run in runs) / 2
    radii = np.geomspace(4 * runs[0].radius, outer, 40)
    curves, records = zip(*(local_slope(run, radii) for run in runs))
    curves = np.array(curves)
    mean = np.nanmean(curves, axis=0)
    se = np.nanstd(curves, axis=0, ddof=1) / np.sqrt(np.sum(~np.isnan(curves), axis=0))
    summary = haftperlen.summarize(records)

    fig, ax = plt.subplots(figsize=(6, 4), layout="constrained")
    ax.fill_between(radii, mean - se, mean + se, alpha=0.3, label="± standard error")
    ax.plot(radii, mean, label=f"mean of {len(runs)} runs")
    dimension = summary["d_mass_radius"]["mean"]
    ax.axhline(dimension, color="k", linestyle="--", label=f"d_mass_radius {dimension:.3f}")
    ax.set_xscale("log")
    ax.set_xlabel("r (pixels)")
    ax.set_ylabel("local slope d ln N / d ln r")
    ax.set_title(f"entry {args.entry}, seeds {args.seed}..{args.seed + len(runs) - 1}")
    ax.legend()
    fig.savefig(args.output)
    print(args.output)


if __name__ == "__main__":
    main()
