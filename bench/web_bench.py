#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The page in headless Chromium beside the native tool, medians of a few runs
each, as ratios (the machine is shared: absolute times move with its load,
which is printed):

- growth per disc at entry 3 and at 10^6 discs (the record's seconds, the
  growth alone, in both), in a fresh page (its first run, on code the browser
  has only begun to optimise) and in a warm one (later runs in the same page);
- the first disc on screen after the click, for every entry and at 10^6;
- memory: the module's (its WebAssembly memory at the run's end) and the
  renderer process's peak (VmHWM, a fresh browser for each run: the page, its
  worker and the module), against the tool's peak resident memory;
- Export Positions: from the click to the file in the downloads folder,
  against the tool making the same CSV and writing it (bench/csv_bench);
- the site's size compressed.

    bench/web_bench.py [--runs 3] [--site build/web] [--screenshot docs/web.png]
"""
import argparse
import gzip
import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(SOURCE / "testing"))
import web_browser  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

CLI = SOURCE / "build" / "release" / "cli" / "haftperlen-cli"
CSV_BENCH = SOURCE / "build" / "release" / "bench" / "csv_bench"
# name, the page's address, the tool's options, count and radius
SIZES = [("entry 3", "entry=3", ["--entry", "3"], 80000, 1),
         ("10^6 discs", "count=1000000&radius=1", ["--count", "1000000", "--radius", "1"],
          1000000, 1)]


def wait(condition, what, timeout=900):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    raise TimeoutError(what)


def wait_ended(driver, runs):
    wait(lambda: driver.execute_script(
        "return Number(document.body.dataset.ended || 0) >= arguments[0] && "
        "document.body.dataset.state === 'idle'", runs), "the run to end")


def open_page(driver, url):
    driver.get("about:blank")
    driver.get(url)
    wait(lambda: driver.find_elements(By.CSS_SELECTOR, "input[name=entry]"), "the page")


def record_of(driver):
    return json.loads(driver.find_element(By.ID, "record").get_attribute("textContent"))


def grow(driver, address, seed, runs_before):
    driver.execute_script("location.hash = arguments[0]", f"{address}&seed={seed}")
    wait_ended(driver, runs_before + 1)
    record = record_of(driver)
    first = driver.execute_script(
        "const t = window.hpTiming; return t.firstDisc.get(arguments[0]) - t.asked.get(arguments[0]);",
        runs_before + 1)
    memory = driver.execute_script("return window.hpTiming.memory")
    return {"per_disc": record["seconds"] / record["count"], "first": first, "module": memory,
            "count": record["count"]}


def descendants(pid):
    children = {}
    for entry in pathlib.Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                parent = int((entry / "stat").read_text().rsplit(")", 1)[1].split()[1])
            except OSError:
                continue
            children.setdefault(parent, []).append(int(entry.name))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def renderer_peak(driver):
    """The largest peak resident memory of the browser's renderer processes:
    the page's, with its worker and the module."""
    peaks = []
    for pid in descendants(driver.service.process.pid):
        try:
            if b"--type=renderer" not in pathlib.Path(f"/proc/{pid}/cmdline").read_bytes():
                continue
            for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
                if line.startswith("VmHWM:"):
                    peaks.append(int(line.split()[1]) * 1024)
        except OSError:
            continue
    return max(peaks)


def export_seconds(driver, downloads):
    """From the click on Export Positions to the whole file in `downloads`."""
    for f in downloads.iterdir():
        f.unlink()
    start = time.monotonic()
    driver.find_element(By.ID, "export").click()
    done = wait(lambda: [f for f in downloads.iterdir() if f.suffix == ".csv"], "the CSV")
    seconds = time.monotonic() - start
    size = done[0].stat().st_size
    return seconds, size


def native_run(args, seed):
    """(seconds of growth per disc, peak resident bytes) of the tool's run."""
    done = subprocess.run(["/usr/bin/time", "-f", "%M", str(CLI), *args, "--seed", str(seed),
                           "--stats"], capture_output=True, text=True, check=True)
    record = json.loads(done.stdout.splitlines()[-1])
    peak_kb = int(done.stderr.strip().splitlines()[-1])
    return record["seconds"] / record["count"], peak_kb * 1024


def median(values):
    return statistics.median(values)


def row(name, page, native, unit, scale):
    ratio = f"{page / native:.2f}" if native else "—"
    tool = f"{native * scale:.3g} {unit}" if native else "—"
    print(f"| {name} | {page * scale:.3g} {unit} | {tool} | {ratio} |")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--site", default=str(SOURCE / "build" / "web"))
    parser.add_argument("--screenshot", help="also save a picture of the page mid-run here")
    o = parser.parse_args()
    site = pathlib.Path(o.site)
    size = sum(len(gzip.compress(f.read_bytes(), 9)) for f in site.iterdir() if f.is_file())
    load = os.getloadavg()
    print(f"site {site}, gzip -9: {size / 1024:.0f} KB; load average {load[0]:.1f} on "
          f"{os.cpu_count()} cores at the start")
    results = {}
    with web_browser.serve(site) as url, tempfile.TemporaryDirectory() as folder:
        downloads = pathlib.Path(folder)
        # Fresh pages: the first run of each, and its first disc; memory and
        # export with a fresh browser for each run.
        with web_browser.chromium(downloads, script_timeout=900) as driver:
            for entry in range(3):
                firsts = []
                for seed in range(1, o.runs + 1):
                    open_page(driver, url)
                    firsts.append(grow(driver, f"entry={entry}", seed, 0)["first"])
                results[f"first entry {entry}"] = median(firsts)
        for name, address, args, count, radius in SIZES:
            # The tool's run of each seed right after the page's, so that both
            # meet the machine's load of the moment.
            fresh, renderer, export, native = [], [], [], []
            for seed in range(1, o.runs + 1):
                with web_browser.chromium(downloads, script_timeout=900) as driver:
                    open_page(driver, url)
                    fresh.append(grow(driver, address, seed, 0))
                    renderer.append(renderer_peak(driver))
                    export.append(export_seconds(driver, downloads)[0])
                native.append(native_run(args, seed))
            # A warm page: runs after the first in one page.
            warm = []
            with web_browser.chromium(downloads, script_timeout=900) as driver:
                open_page(driver, url)
                grow(driver, address, o.runs + 1, 0)
                for seed in range(1, o.runs + 1):
                    warm.append(grow(driver, address, seed, seed))
                    native.append(native_run(args, seed))
            tool_csv = json.loads(subprocess.run(
                [str(CSV_BENCH), str(count), str(radius), "1", str(o.runs)],
                capture_output=True, text=True, check=True).stdout)
            results[name] = {
                "fresh": median(r["per_disc"] for r in fresh),
                "warm": median(r["per_disc"] for r in warm),
                "native": median(n[0] for n in native),
                "first": median(r["first"] for r in fresh),
                "first warm": median(r["first"] for r in warm),
                "module": max(r["module"] for r in fresh + warm),
                "renderer": median(renderer),
                "native memory": median(n[1] for n in native),
                "export": median(export),
                "tool csv": tool_csv["seconds"],
                "tool csv made": tool_csv["made"],
            }
    print()
    print("| | page | tool | ratio |")
    print("|---|---|---|---|")
    for name, *_ in SIZES:
        r = results[name]
        row(f"{name}, growth per disc, fresh page", r["fresh"], r["native"], "µs", 1e6)
        row(f"{name}, growth per disc, warm page", r["warm"], r["native"], "µs", 1e6)
        row(f"{name}, first disc on screen, fresh page", r["first"], None, "ms", 1)
        row(f"{name}, first disc on screen, warm page", r["first warm"], None, "ms", 1)
        row(f"{name}, memory: the module", r["module"], r["native memory"], "MB", 2**-20)
        row(f"{name}, memory: the renderer process", r["renderer"], r["native memory"], "MB",
            2**-20)
        row(f"{name}, Export Positions (tool: made and written)", r["export"], r["tool csv"], "s", 1)
        row(f"{name}, Export Positions (tool: made only)", r["export"], r["tool csv made"], "s", 1)
    for entry in range(3):
        row(f"entry {entry}, first disc on screen, fresh page", results[f"first entry {entry}"],
            None, "ms", 1)
    load = os.getloadavg()
    print(f"\nload average {load[0]:.1f} at the end; medians of {o.runs} runs")
    if o.screenshot:
        with web_browser.serve(site) as url, web_browser.chromium() as driver:
            open_page(driver, url)
            driver.find_element(By.ID, "watch").click()
            driver.find_elements(By.CSS_SELECTOR, "input[name=entry]")[2].click()
            driver.find_element(By.ID, "picture").click()
            time.sleep(2.5)
            driver.save_screenshot(o.screenshot)
            print(f"saved {o.screenshot}")


if __name__ == "__main__":
    main()
