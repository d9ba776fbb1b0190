#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The page in headless Chromium beside the native tool, medians of a few runs:
growth per disc at entry 3 and at 10^6 discs (the record's seconds, the
growth alone, in both), the first disc on screen after the click per entry,
the site's size compressed, and memory (the module's against the tool's peak).

    bench/web_bench.py [--runs 5] [--screenshot docs/web.png]
"""
import argparse
import gzip
import json
import pathlib
import re
import statistics
import subprocess
import sys
import time

SOURCE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(SOURCE / "testing"))
import web_browser  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

SITE = SOURCE / "build" / "web"
CLI = SOURCE / "build" / "release" / "cli" / "haftperlen-cli"
MILLION = ["count=1000000&radius=1", ["--count", "1000000", "--radius", "1"]]


def wait_ended(driver, runs, timeout=600):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if driver.execute_script(
                "return Number(document.body.dataset.ended || 0) >= arguments[0] && "
                "document.body.dataset.state === 'idle'", runs):
            return
        time.sleep(0.02)
    raise TimeoutError("the run did not end")


def page_run(driver, url, address):
    """One run in a fresh page: (seconds of growth, discs, ms to the first disc, memory)."""
    driver.get("about:blank")
    driver.get(url)
    while not driver.find_elements(By.CSS_SELECTOR, "input[name=entry]"):
        time.sleep(0.02)
    entry = re.fullmatch(r"entry=(\d)", address)
    if entry:
        driver.find_elements(By.CSS_SELECTOR, "input[name=entry]")[int(entry[1])].click()
        driver.find_element(By.ID, "picture").click()
    else:
        driver.execute_script("location.hash = arguments[0]", address)
    wait_ended(driver, 1)
    record = json.loads(driver.find_element(By.ID, "record").get_attribute("textContent"))
    first = driver.execute_script(
        "const t = window.hpTiming; return t.firstDisc.get(1) - t.asked.get(1);")
    memory = driver.execute_script("return window.hpTiming.memory")
    return record["seconds"], record["count"], first, memory


def page_runs(driver, url, address, runs):
    """Runs one after another in one page, seeds 1, 2, ...: (seconds, discs,
    memory) of each. The first runs on code the browser has not optimised yet."""
    driver.get("about:blank")
    driver.get(url)
    while not driver.find_elements(By.CSS_SELECTOR, "input[name=entry]"):
        time.sleep(0.02)
    out = []
    for i in range(runs):
        driver.execute_script("location.hash = arguments[0]", f"{address}&seed={i + 1}")
        wait_ended(driver, i + 1)
        record = json.loads(driver.find_element(By.ID, "record").get_attribute("textContent"))
        out.append((record["seconds"], record["count"],
                    driver.execute_script("return window.hpTiming.memory")))
    return out


def native_run(args, seed=1):
    """(seconds of growth, discs, peak resident bytes) of the tool's run."""
    done = subprocess.run(["/usr/bin/time", "-f", "%M", str(CLI), *args, "--seed", str(seed),
                           "--stats"], capture_output=True, text=True, check=True)
    record = json.loads(done.stdout.splitlines()[-1])
    peak_kb = int(done.stderr.strip().splitlines()[-1])
    return record["seconds"], record["count"], peak_kb * 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--screenshot", help="also save a picture of the page mid-run here")
    o = parser.parse_args()
    size = sum(len(gzip.compress(f.read_bytes(), 9)) for f in SITE.iterdir() if f.is_file())
    print(f"site, gzip -9: {size / 1024:.0f} KB (target 500 KB)")
    with web_browser.serve(SITE) as url, web_browser.chromium(script_timeout=600) as driver:
        print("first disc on screen after the click, median ms (target 100):")
        for entry in range(4):
            firsts = [page_run(driver, url, f"entry={entry}")[2] for _ in range(o.runs)]
            print(f"  entry {entry}: {statistics.median(firsts):.0f} ms "
                  f"(of {', '.join(f'{t:.0f}' for t in firsts)})")
        print("growth per disc, median (target: page <= 1.5 x native):")
        for name, address, args in [("entry 3", "entry=3", ["--entry", "3"]),
                                    ("10^6 discs", MILLION[0], MILLION[1])]:
            page = page_runs(driver, url, address, o.runs + 1)
            native = [native_run(args, seed) for seed in range(2, o.runs + 2)]
            cold = page[0][0] / page[0][1] * 1e6
            p = statistics.median(s / n for s, n, _ in page[1:]) * 1e6
            n = statistics.median(s / c for s, c, _ in native) * 1e6
            pm = max(m for _, _, m in page) / 2**20
            nm = statistics.median(m for _, _, m in native) / 2**20
            print(f"  {name}: page {p:.3f} us (first run in a fresh page {cold:.3f}), "
                  f"native {n:.3f} us, ratio {p / n:.2f} ({cold / n:.2f} for the first); "
                  f"memory: page module {pm:.0f} MB, native peak {nm:.0f} MB, "
                  f"ratio {pm / nm:.2f}")
        if o.screenshot:
            driver.get("about:blank")
            driver.get(url)
            while not driver.find_elements(By.CSS_SELECTOR, "input[name=entry]"):
                time.sleep(0.02)
            driver.find_element(By.ID, "watch").click()
            driver.find_elements(By.CSS_SELECTOR, "input[name=entry]")[2].click()
            driver.find_element(By.ID, "picture").click()
            time.sleep(2.5)
            driver.save_screenshot(o.screenshot)
            print(f"saved {o.screenshot}")


if __name__ == "__main__":
    main()
