#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Makes the manual's screenshots of the page, docs/page-desktop.png and
docs/page-phone.png, with the page tests' headless Chromium: the built site
(make web) grows entry 1 paused part way, so that the run's controls, the
live numbers and the plots show.
Usage: scripts/make-page-screenshots.py [SITE [FOLDER]]   (build/web, docs)"""
import pathlib
import sys
import time

SOURCE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(SOURCE / "testing"))
import web_browser  # noqa: E402

site = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else SOURCE / "build" / "web"
folder = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else SOURCE / "docs"


def wait_for(condition, what, timeout=120):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.05)
    raise SystemExit(f"timed out waiting for {what}")


with web_browser.serve(site) as url, web_browser.chromium() as driver:
    for name, metrics in [("desktop", web_browser.DESKTOP), ("phone", web_browser.PHONE)]:
        with web_browser.viewport(driver, metrics):
            driver.get("about:blank")
            # Paused at about 3000 of 5000 discs, grown at a thousand a
            # second: a run part way, its plots drawn.
            driver.get(url)
            wait_for(lambda: driver.find_elements("css selector", "input[name=entry]"),
                     "the selector")
            driver.execute_script(
                "const p = document.getElementById('pace'); p.value = 3;"
                "p.dispatchEvent(new Event('input')); location.hash = '#entry=1&seed=7';")
            wait_for(lambda: driver.execute_script(
                "return Number(document.getElementById('discs').textContent) >= 3000"),
                "3000 discs")
            driver.find_element("id", "pause").click()
            wait_for(lambda: driver.find_element("id", "run").text.startswith("Paused"),
                     "the pause")
            time.sleep(0.3)  # the plots' last frame
            path = folder / f"page-{name}.png"
            path.write_bytes(driver.get_screenshot_as_png())
            print("wrote", path)
