#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""One run grown from Python against the same run grown by the tool: the
median wall time of haftperlen.grow(), call and hand-over included, beside
the median growth time the tool's record gives ("seconds"), interleaved.

    PYTHONPATH=build/release/python python3 bench/python_vs_tool.py \\
        --tool build/release/cli/haftperlen-cli --entry 3 --seed 4 --repeat 9
"""
import argparse
import json
import statistics
import subprocess
import time

import haftperlen


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", default="haftperlen-cli")
    parser.add_argument("--entry", type=int, default=3)
    parser.add_argument("--seed", type=int, default=4)
    parser.add_argument("--repeat", type=int, default=9)
    args = parser.parse_args()

    python, inside, tool = [], [], []
    for _ in range(args.repeat):
        started = time.perf_counter()
        run = haftperlen.grow(args.entry, seed=args.seed)
        python.append(time.perf_counter() - started)
        inside.append(run.seconds)
        line = subprocess.run([args.tool, "--entry", str(args.entry), "--seed", str(args.seed),
                               "--stats"], capture_output=True, text=True, check=True).stdout
        record = json.loads(line)
        assert record["state_hash"] == run.state_hash
        tool.append(record["seconds"])
    p, i, t = (statistics.median(x) for x in (python, inside, tool))
    print(f"entry {args.entry}, seed {args.seed}, {args.repeat} runs each, medians:")
    print(f"  haftperlen.grow() call  {p * 1000:8.1f} ms")
    print(f"  of which growth alone   {i * 1000:8.1f} ms")
    print(f"  haftperlen-cli growth   {t * 1000:8.1f} ms")
    print(f"  ratio grow() / tool     {p / t:8.3f}")


if __name__ == "__main__":
    main()
