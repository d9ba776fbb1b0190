# SPDX-License-Identifier: GPL-3.0-or-later
# The example script: its whole help, the tool's geometry options, and a
# single run drawn without NumPy's warnings.
import subprocess
import sys
from pathlib import Path

import pytest

SCRIPT = Path(__file__).resolve().parents[2] / "examples" / "local_slope.py"


def script(*args):
    # NumPy's warnings (RuntimeWarning) are errors: one fails the run.
    return subprocess.run([sys.executable, "-W", "error::RuntimeWarning", str(SCRIPT),
                           *map(str, args)],
                          capture_output=True, text=True)


def test_help_is_whole():
    done = script("--help")
    assert done.returncode == 0
    for words in ("plots the local slope", "--launch-radius", "--deflection", "--precision",
                  "none for a single run", "--deflection 22.5 --runs 10"):
        assert words in done.stdout, words


@pytest.mark.parametrize("args, title", [
    (["--runs", "1"], "entry 0, seed 1"),
    (["--count", "300", "--radius", "3", "--launch-radius", "500", "--deflection", "12.34",
      "--precision", "double", "--runs", "2", "--seed", "5"],
     "count 300, radius 3, launch radius 500, deflection 12.34, double, seeds 5..6"),
])
def test_grows_the_geometry_asked_for(tmp_path, args, title):
    output = tmp_path / "slope.svg"
    done = script(*args, "--output", output)
    assert done.returncode == 0, done.stderr
    assert done.stderr == ""
    assert title in output.read_text()


def test_refuses_as_the_tool_does(tmp_path):
    done = script("--entry", "1", "--count", "500", "--output", tmp_path / "x.png")
    assert done.returncode == 1
    assert "entry and count do not go together" in done.stderr
    assert not (tmp_path / "x.png").exists()
