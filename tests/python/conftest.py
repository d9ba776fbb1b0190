# SPDX-License-Identifier: GPL-3.0-or-later
# What the module's tests share: the tool beside the module in the build, and
# the reference runs.
import json
import os
import re
import subprocess
from pathlib import Path

import pytest

TOOL = os.environ.get("HAFTPERLEN_CLI", "haftperlen-cli")
GOLDEN = Path(os.environ.get("HAFTPERLEN_GOLDEN_DIR",
                             Path(__file__).resolve().parents[2] / "testing" / "golden"))


def tool(*args, check=True):
    """The tool's run: its standard output, standard error and exit status."""
    done = subprocess.run([TOOL, *map(str, args)], capture_output=True, text=True)
    if check and done.returncode != 0:
        raise AssertionError(f"haftperlen-cli {' '.join(map(str, args))}: {done.stderr}")
    return done


def without_seconds(record):
    """A record or summary without what depends on the clock."""
    return {k: v for k, v in record.items() if k not in ("seconds", "runs_per_second")}


def blank_seconds(line):
    """A record's or summary's line with the clock's values blanked as "_"."""
    return re.sub(r'"(seconds|runs_per_second)": [0-9.]+', r'"\1": _', line)


def jsonl(path):
    return [json.loads(line) for line in Path(path).read_text().splitlines() if line.strip()]


@pytest.fixture
def tool_run():
    return tool
