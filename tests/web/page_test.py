# SPDX-License-Identifier: GPL-3.0-or-later
"""The page in headless Chromium: its runs are the tool's, seed for seed; it
draws every disc; it stays responsive; its downloads are the tool's files;
an address grows its run again; bad addresses and refusals are said.

Needs HAFTPERLEN_SITE (the built site) and HAFTPERLEN_CLI (the native tool).
"""
import csv
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

SITE = pathlib.Path(os.environ["HAFTPERLEN_SITE"])
CLI = os.environ["HAFTPERLEN_CLI"]
SOURCE = pathlib.Path(__file__).resolve().parents[2]
GOLDEN = SOURCE / "testing" / "golden"
sys.path.insert(0, str(SOURCE / "testing"))
import web_browser  # noqa: E402  (testing/, shared with bench/)
WAIT = 120  # seconds: the machine is shared, and the reference runs are large


@pytest.fixture(scope="session")
def site_url():
    with web_browser.serve(SITE) as url:
        yield url


@pytest.fixture(scope="session")
def downloads():
    with tempfile.TemporaryDirectory() as folder:
        yield pathlib.Path(folder)


@pytest.fixture(scope="session")
def browser(downloads):
    with web_browser.chromium(downloads, script_timeout=WAIT) as driver:
        yield driver


def wait_for(condition, what, timeout=WAIT):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def open_page(browser, site_url, address=""):
    # A fresh document for each test: about:blank between, so that a hash
    # alone is a new load.
    browser.get("about:blank")
    browser.get(site_url + address)
    wait_for(lambda: browser.find_elements(By.CSS_SELECTOR, "input[name=entry]"),
             "the selector")


def ended(browser):
    return int(browser.execute_script("return Number(document.body.dataset.ended || 0)"))


def wait_ended(browser, runs):
    wait_for(lambda: ended(browser) >= runs and
             browser.execute_script("return document.body.dataset.state") == "idle",
             f"{runs} runs to end")


def click_grow(browser, entry, seed):
    """Selects `entry` and clicks the picture, the click's seed being `seed`."""
    browser.find_elements(By.CSS_SELECTOR, "input[name=entry]")[entry].click()
    browser.execute_script(
        "crypto.getRandomValues = (a) => { a[0] = arguments[0]; return a; }", seed)
    before = ended(browser)
    browser.find_element(By.ID, "picture").click()
    wait_ended(browser, before + 1)


def text(browser, element):
    return browser.find_element(By.ID, element).text


def tool(*args):
    return subprocess.run([CLI, *args], check=True, capture_output=True).stdout


def tool_record(*args):
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "r.jsonl"
        tool(*args, "--jsonl", str(path))
        return path.read_text()


def golden_runs():
    with open(GOLDEN / "runs.tsv") as table:
        return [row for row in csv.DictReader(table, delimiter="\t")]


def without_seconds(record_line):
    record = json.loads(record_line)
    record.pop("seconds")
    return record


@pytest.mark.parametrize("run", golden_runs(), ids=lambda r: r["file"])
def test_a_click_grows_the_reference_run(browser, site_url, run):
    open_page(browser, site_url)
    click_grow(browser, int(run["entry"]), int(run["seed"]))
    record = json.loads(browser.find_element(By.ID, "record").get_attribute("textContent"))
    assert (record["entry"], record["seed"]) == (int(run["entry"]), int(run["seed"]))
    assert (record["attempts"], record["unreachable"]) == (int(run["attempts"]),
                                                           int(run["unreachable"]))
    expected = without_seconds(tool_record("--entry", run["entry"], "--seed", run["seed"]))
    assert text(browser, "hash") == expected["state_hash"]
    assert int(text(browser, "discs")) == int(run["count"])


PIXELS = """
const [points] = arguments;
const canvas = document.getElementById('picture');
const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
return points.map(([x, y]) => {
    const i = 4 * (y * canvas.width + x);
    return [data[i], data[i + 1], data[i + 2]];
});
"""


def test_every_disc_is_drawn_at_its_place_in_its_colours(browser, site_url):
    open_page(browser, site_url)
    click_grow(browser, 0, 956)
    width, height = browser.execute_script(
        "const c = document.getElementById('picture'); return [c.width, c.height];")
    assert (width, height) == (1055, 1002)  # the window's drawing area
    cx, cy = width // 2, height // 2
    rows = list(csv.DictReader(tool("--entry", "0", "--seed", "956", "--csv", "-")
                               .decode().splitlines()))
    centres = [[cx + round(float(r["x"])), cy + round(float(r["y"]))] for r in rows]
    corners = [[0, 0], [width - 1, height - 1], [3, 3], [width - 4, height - 4]]
    colours = browser.execute_script(PIXELS, centres + corners)
    black, red, white = [0, 0, 0], [255, 0, 0], [255, 255, 255]
    assert colours[0] == black, "the seed"
    # A disc's centre is red, unless a later disc overlaps it (a launch
    # that could not stick elsewhere) and is drawn over it.
    boxes = [(x - 5, y - 5, x + 5, y + 5) for x, y in
             ((cx + round(float(r["x"]) - 5) + 5, cy + round(float(r["y"]) - 5) + 5)
              for r in rows)]
    def covered(i):
        px, py = centres[i]
        return any(b[0] <= px < b[2] and b[1] <= py < b[3] for b in boxes[i + 1:])
    wrong = [i for i in range(1, len(rows)) if colours[i] != red and not covered(i)]
    assert len([i for i in range(1, len(rows)) if not covered(i)]) > 900
    assert not wrong, f"discs not drawn red at their centres: {wrong[:10]}"
    assert colours[len(rows):] == [black, black, white, white], "the frame and the background"


def test_the_page_answers_while_entry_3_grows(browser, site_url):
    open_page(browser, site_url)
    browser.find_elements(By.CSS_SELECTOR, "input[name=entry]")[3].click()
    # A second click while the first run goes on is handled at once: it
    # queues a run, as in the window; the first run has not ended then.
    seen = browser.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const canvas = document.getElementById('picture');
        const click = () => {
            canvas.dispatchEvent(new PointerEvent('pointerdown', {button: 0}));
            canvas.dispatchEvent(new PointerEvent('pointerup', {button: 0}));
        };
        click();
        setTimeout(() => {
            const endedBefore = Number(document.body.dataset.ended || 0);
            click();
            done({endedBefore, waiting: document.getElementById('waiting').textContent,
                  state: document.body.dataset.state});
        }, 20);
    """)
    assert seen == {"endedBefore": 0, "waiting": "1 more run waits", "state": "growing"}
    wait_ended(browser, 2)
    assert int(text(browser, "discs")) == 80000


def newest_download(folder, suffix, after):
    def find():
        files = [f for f in folder.glob("*" + suffix) if f.stat().st_mtime >= after]
        return max(files, key=lambda f: f.stat().st_mtime) if files else None
    return wait_for(find, "a download of " + suffix)


@pytest.mark.parametrize("address, tool_args", [
    ("#entry=2&seed=3", ["--entry", "2", "--seed", "3"]),
    ("#count=300&radius=4&deflection=30&seed=5",
     ["--count", "300", "--radius", "4", "--deflection", "30", "--seed", "5"]),
    ("#count=400&radius=3&contact=first&launch=lines&seed=6",
     ["--count", "400", "--radius", "3", "--contact", "first", "--launch", "lines",
      "--seed", "6"]),
    # Double precision: the page's sine and cosine are the native ones for
    # every angle an aimed launch draws (aggregation/trig.h).
    ("#count=300&radius=4&deflection=30&launch_radius=20000&precision=double&seed=5",
     ["--count", "300", "--radius", "4", "--deflection", "30", "--launch-radius", "20000",
      "--precision", "double", "--seed", "5"]),
    ("#count=2000&radius=2&deflection=77.77&launch_radius=3000&precision=double&seed=4294967295",
     ["--count", "2000", "--radius", "2", "--deflection", "77.77", "--launch-radius", "3000",
      "--precision", "double", "--seed", "4294967295"]),
    ("#count=1500&radius=60&deflection=12.5&seed=71",
     ["--count", "1500", "--radius", "60", "--deflection", "12.5", "--precision", "double",
      "--seed", "71"]),
    ("#count=800&radius=3&deflection=0.01&launch_radius=900&precision=double&contact=first&seed=8",
     ["--count", "800", "--radius", "3", "--deflection", "0.01", "--launch-radius", "900",
      "--precision", "double", "--contact", "first", "--seed", "8"]),
], ids=["entry", "other", "rules", "double", "double-90", "double-default", "double-first"])
def test_downloads_are_the_tools_files(browser, site_url, downloads, address, tool_args):
    open_page(browser, site_url, address)
    wait_ended(browser, 1)
    for button, suffix, expected in [
            ("export", ".csv", lambda: tool(*tool_args, "--csv", "-")),
            ("record-download", ".json", None),
            ("save", ".png", None)]:
        after = time.time() - 1
        browser.find_element(By.ID, button).click()
        got = newest_download(downloads, suffix, after)
        wait_for(lambda: got.stat().st_size > 0, "the download's bytes")
        time.sleep(0.2)
        if suffix == ".csv":
            assert got.read_bytes() == expected(), "the CSV, byte for byte"
        elif suffix == ".json":
            line = got.read_text()
            assert without_seconds(line) == without_seconds(tool_record(*tool_args))
            # Byte for byte but for the seconds' value.
            tool_line = tool_record(*tool_args)
            cut = lambda s: s.split('"seconds": ')[0] + s.split('"seconds": ')[1].split(",", 1)[1]
            assert cut(line) == cut(tool_line)
        else:
            assert got.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
        got.unlink()


def test_export_positions_is_busy_until_its_file_is_made(browser, site_url, downloads):
    open_page(browser, site_url, "#entry=1&seed=77")
    wait_ended(browser, 1)
    after = time.time() - 1
    # The click's own handler marks the button busy, before the worker answers.
    busy = browser.execute_script("""
        const button = document.getElementById('export');
        button.click();
        return [button.disabled, button.getAttribute('aria-busy'), button.textContent];""")
    assert busy == [True, "true", "Exporting…"]
    got = newest_download(downloads, ".csv", after)
    wait_for(lambda: not browser.find_element(By.ID, "export").get_attribute("disabled"),
             "the button to be free again")
    assert browser.find_element(By.ID, "export").get_attribute("aria-busy") == "false"
    assert browser.find_element(By.ID, "export").text == "Export Positions"
    wait_for(lambda: got.stat().st_size > 0, "the download's bytes")
    got.unlink()


def test_a_runs_link_grows_it_again(browser, site_url):
    open_page(browser, site_url)
    click_grow(browser, 1, 123457)
    link = browser.find_element(By.ID, "link").get_attribute("href")
    assert link.endswith("#entry=1&seed=123457")
    first = text(browser, "hash")
    open_page(browser, site_url, link[link.index("#"):])
    wait_ended(browser, 1)
    assert text(browser, "hash") == first
    assert first == without_seconds(tool_record("--entry", "1", "--seed", "123457"))["state_hash"]


@pytest.mark.parametrize("address, message", [
    ("#entry=9", "entry: 9 is not in 0..3"),
    ("#entry=1&seed=-1", "seed=-1: a seed is a whole number in 0..4294967295"),
    ("#entry=1&seed=4294967296", "seed=4294967296: a seed is a whole number"),
    ("#entry=x", "entry=x: not a whole number"),
    ("#grow", "the address holds \"grow\", not name=value"),
    ("#colour=red", "the address names colour"),
    ("#entry=1&count=5", "entry and count do not go together"),
    ("#count=0", "count: 0 is not in 1..100000000"),
    ("#count=1000&radius=5&deflection=91", "deflection=91: the deflection must be more than 0"),
    ("#count=1000&radius=5&launch_radius=10", "launch_radius=10: "),
    ("#count=1000&radius=5&launch=straight", "launch: straight not in {aimed,lines}"),
    ("#count=1000&radius=5&contact=last", "contact: last not in {nearest,first}"),
    ("#count=50000000&radius=1&launch_radius=100000&precision=double",
     "count=50000000: the page grows at most 4000000 discs"),
])
def test_bad_addresses_and_refusals_are_said_and_grow_nothing(browser, site_url, address,
                                                                message):
    open_page(browser, site_url, address)
    wait_ended(browser, 1)
    said = browser.find_element(By.ID, "message")
    assert said.is_displayed()
    assert message in said.text
    assert text(browser, "hash") == "–"
    assert text(browser, "discs") == "0"


def test_grow_other_and_enter(browser, site_url):
    open_page(browser, site_url)
    # Enter grows the selected entry, as in the window.
    browser.find_elements(By.CSS_SELECTOR, "input[name=entry]")[0].click()
    browser.find_element(By.TAG_NAME, "body").send_keys(Keys.ENTER)
    wait_ended(browser, 1)
    assert text(browser, "discs") == "1000"
    # A geometry single precision cannot carry grows in double, as the window's Grow Other.
    browser.find_element(By.ID, "grow-other").click()
    for field, value in [("count", "3000"), ("radius", "60"), ("deflection", "12.5")]:
        box = browser.find_element(By.ID, field)
        box.clear()
        box.send_keys(value)
    browser.find_element(By.CSS_SELECTOR, "#other-form button[value=grow]").click()
    wait_ended(browser, 2)
    record = json.loads(browser.find_element(By.ID, "record").get_attribute("textContent"))
    assert (record["count"], record["radius"], record["deflection"], record["precision"]) == (
        3000, 60, 12.5, "double")
    assert "grows in double precision" in text(browser, "message")
    # An aimed run in double is the tool's: no caution that it may differ.
    assert "differ" not in text(browser, "message")


def test_a_double_run_of_random_lines_says_it_is_the_pages_own(browser, site_url):
    # Random lines draw 2^30 directions, whose native sines the page does not
    # carry: such a run in double precision says so in plain words.
    open_page(browser, site_url,
              "#count=300&radius=3&launch=lines&launch_radius=2000&precision=double&seed=3")
    wait_ended(browser, 1)
    said = text(browser, "message")
    assert "different run from the tool's of the same seed" in said
    assert "state hash is this page's own" in said
    # In single precision, and aimed in double, nothing of the kind is said.
    for address in ("#count=300&radius=3&launch=lines&seed=3",
                    "#count=300&radius=3&launch_radius=2000&precision=double&seed=3"):
        open_page(browser, site_url, address)
        wait_ended(browser, 1)
        assert "different run" not in text(browser, "message")
