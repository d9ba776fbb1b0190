# SPDX-License-Identifier: GPL-3.0-or-later
"""The page in headless Chromium: its runs are the tool's, seed for seed; it
draws every disc; it stays responsive; its downloads are the tool's files;
the address names the run on screen and grows it again; bad addresses and
refusals are said, as text; a run can be stopped, paused, stepped and paced;
its plots follow it with the record's measures; the picture fits a laptop's
and a phone's screen; a model that is missing or fails is said in words.

Needs HAFTPERLEN_SITE (the built site) and HAFTPERLEN_CLI (the native tool).
"""
import csv
import json
import os
import pathlib
import re
import shutil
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


def start_grow(browser, entry, seed):
    """Selects `entry` and clicks the picture, the click's seed being `seed`,
    without waiting for the run."""
    browser.find_elements(By.CSS_SELECTOR, "input[name=entry]")[entry].click()
    browser.execute_script(
        "crypto.getRandomValues = (a) => { a[0] = arguments[0]; return a; }", seed)
    browser.find_element(By.ID, "picture").click()


def set_pace(browser, step):
    """The pace slider at `step`: 0 is one disc a second, 6 as fast as it grows."""
    browser.execute_script(
        "const p = document.getElementById('pace'); p.value = arguments[0];"
        "p.dispatchEvent(new Event('input'));", step)


def discs(browser):
    return int(text(browser, "discs"))


def console_errors(browser):
    """What the page and its worker wrote to the console as errors since the
    last call; the missing favicon aside."""
    return [e["message"] for e in browser.get_log("browser")
            if e["level"] == "SEVERE" and "favicon.ico" not in e["message"]]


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
    ("#count=600&radius=2&motion=brownian&seed=5",
     ["--count", "600", "--radius", "2", "--motion", "brownian", "--seed", "5"]),
], ids=["entry", "other", "rules", "double", "double-90", "double-default", "double-first",
        "walk"])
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
    ("#entry=0&entry=3&seed=5", "the address names entry twice"),
    ("#%", "whose % is not followed by two hexadecimal digits"),
    ("#seed=%E0%A4%A", "whose % is not followed by two hexadecimal digits"),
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
    console_errors(browser)
    open_page(browser, site_url, address)
    wait_ended(browser, 1)
    said = browser.find_element(By.ID, "message")
    assert said.is_displayed()
    assert message in said.text
    assert text(browser, "hash") == "–"
    assert text(browser, "discs") == "0"
    assert console_errors(browser) == []


def test_a_message_holding_markup_is_shown_as_text(browser, site_url):
    # The browser escapes the markup in the address; the page reads it back
    # and says it, as text: no element is made of it and no script runs.
    markup = '<img id=injected src=x onerror="document.body.dataset.injected=1"><b>bold</b>'
    open_page(browser, site_url, "#entry=1&seed=" + markup)
    wait_ended(browser, 1)
    said = browser.find_element(By.ID, "message")
    assert "seed=<img id=injected" in said.text
    assert said.find_elements(By.CSS_SELECTOR, "*") == []
    assert browser.find_elements(By.ID, "injected") == []
    assert browser.execute_script("return document.body.dataset.injected") is None


@pytest.mark.parametrize("address, start", [
    ("#entry=1&seed=" + "7" * 100000, "seed=7777"),
    ("#count=100&radius=2&deflection=" + "9" * 100000, "deflection: 9999"),
], ids=["seed", "deflection"])
def test_a_long_value_is_echoed_short_and_the_page_keeps_its_width(browser, site_url, address,
                                                                   start):
    console_errors(browser)
    open_page(browser, site_url, address)
    wait_ended(browser, 1)
    said = text(browser, "message")
    assert said.startswith(start) and "(100000 characters)" in said
    assert len(said) < 300
    assert browser.execute_script(
        "return document.documentElement.scrollWidth <= window.innerWidth")
    assert console_errors(browser) == []


def hash_of(browser):
    return browser.execute_script("return location.hash")


def shown_record(browser):
    return json.loads(browser.find_element(By.ID, "record").get_attribute("textContent"))


def checked_entry(browser):
    return browser.execute_script(
        "return Number(document.querySelector('input[name=entry]:checked').value)")


def test_the_address_names_the_run_on_screen(browser, site_url):
    open_page(browser, site_url, "#entry=0&seed=271828")
    wait_ended(browser, 1)
    # A click's run replaces the address: it names the run on screen.
    entries = browser.execute_script("return history.length")
    click_grow(browser, 2, 99)
    assert hash_of(browser) == "#entry=2&seed=99"
    assert browser.execute_script("return history.length") == entries  # replaced, not pushed
    # The first link, opened again, grows its run again; the selector shows its entry.
    browser.execute_script("location.hash = '#entry=0&seed=271828'")
    wait_ended(browser, 3)
    assert (shown_record(browser)["entry"], shown_record(browser)["seed"]) == (0, 271828)
    assert checked_entry(browser) == 0
    # A reload grows the run on screen, not the link the page was opened with.
    click_grow(browser, 1, 7)
    browser.refresh()
    wait_for(lambda: browser.find_elements(By.CSS_SELECTOR, "input[name=entry]"), "the selector")
    wait_ended(browser, 1)
    assert (shown_record(browser)["entry"], shown_record(browser)["seed"]) == (1, 7)
    assert checked_entry(browser) == 1


def test_copy_link_copies_the_address_of_the_run_on_screen(browser, site_url):
    open_page(browser, site_url)
    origin = site_url.split("/index.html")[0]
    browser.execute_cdp_cmd("Browser.grantPermissions", {
        "origin": origin, "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
    click_grow(browser, 0, 4242)
    browser.find_element(By.ID, "copy-link").click()
    wait_for(lambda: "copied" in text(browser, "message"), "the copy")
    copied = browser.execute_async_script(
        "navigator.clipboard.readText().then(arguments[arguments.length - 1])")
    assert copied == site_url + "#entry=0&seed=4242"


def fill_other(browser, fields):
    browser.find_element(By.ID, "grow-other").click()
    for field, value in fields.items():
        box = browser.find_element(By.ID, field)
        if box.tag_name == "select":
            browser.execute_script("arguments[0].value = arguments[1]", box, value)
        else:
            box.clear()
            box.send_keys(value)
    browser.find_element(By.CSS_SELECTOR, "#other-form button[value=grow]").click()


def test_grow_other_escapes_its_fields_and_offers_what_an_address_can_say(browser, site_url):
    open_page(browser, site_url)
    # What is typed stays one value: it cannot add to the address.
    fill_other(browser, {"count": "500&seed=7&contact=first"})
    wait_ended(browser, 1)
    assert "count=500&seed=7&contact=first: not a whole number" in text(browser, "message")
    assert text(browser, "hash") == "–"
    # The choices and their names are the model's, its default first: those
    # the tool offers, but for the engine, which grows the same run.
    rules = browser.execute_script("""
        return [...document.querySelectorAll('#rule-fields select')].map(
            (s) => [s.dataset.key, [...s.options].map((o) => o.value)]);""")
    offered = re.findall(r"^  --(\w+) TEXT:\{([\w,]+)\}", tool("--help").decode(), re.M)
    assert rules == [[key, [""] + names.split(",")] for key, names in offered if key != "engine"]
    assert {"precision", "contact", "launch"} <= {key for key, _ in rules}
    fields = {"count": "400", "radius": "3", "deflection": "30", "launch-radius": "5000",
              "seed": "11", "rule-precision": "double", "rule-contact": "first",
              "rule-launch": "lines"}
    fill_other(browser, fields)
    wait_ended(browser, 2)
    expected = without_seconds(tool_record(
        "--count", "400", "--radius", "3", "--deflection", "30", "--launch-radius", "5000",
        "--precision", "double", "--contact", "first", "--launch", "lines", "--seed", "11"))
    got = shown_record(browser)
    for key in ("count", "radius", "deflection", "launch_radius", "precision", "contact",
                "launch", "seed"):
        assert got[key] == expected[key], key
    assert hash_of(browser) == ("#count=400&radius=3&deflection=30&launch_radius=5000"
                                "&precision=double&contact=first&launch=lines&motion=ballistic"
                                "&seed=11")


def test_a_walks_link_brings_the_walk_back(browser, site_url):
    open_page(browser, site_url, "#count=600&radius=2&motion=brownian&seed=5")
    wait_ended(browser, 1)
    link, grown = hash_of(browser), shown_record(browser)
    assert "motion=brownian" in link and "deflection=" not in link
    open_page(browser, site_url, link)
    wait_ended(browser, 1)
    assert hash_of(browser) == link
    assert shown_record(browser)["state_hash"] == grown["state_hash"]


def test_stop_ends_the_run_and_keeps_what_is_placed(browser, site_url):
    open_page(browser, site_url)
    set_pace(browser, 1)  # ten discs a second
    clicked = time.monotonic()
    start_grow(browser, 0, 31)
    wait_for(lambda: discs(browser) >= 5, "five discs")
    # Five discs at ten a second take half a second at least, however busy
    # the machine.
    assert time.monotonic() - clicked >= 0.45
    browser.find_element(By.ID, "stop").click()
    wait_ended(browser, 1)
    said = re.fullmatch(r"Stopped after (\d+) of 1000 discs: stopped by you\. .*",
                        text(browser, "run"))
    assert said, text(browser, "run")
    count = int(said.group(1))
    assert count == shown_record(browser)["count"] == discs(browser)
    # What is kept is the tool's run of that many discs.
    assert text(browser, "hash") == without_seconds(tool_record(
        "--count", str(count), "--radius", "5", "--launch-radius", "1000", "--deflection", "45",
        "--seed", "31"))["state_hash"]


def test_pause_step_and_resume_grow_the_same_run(browser, site_url):
    open_page(browser, site_url)
    set_pace(browser, 1)
    start_grow(browser, 0, 956)
    wait_for(lambda: discs(browser) >= 2, "two discs")
    browser.find_element(By.ID, "pause").click()
    wait_for(lambda: text(browser, "run").startswith("Paused"), "the pause")
    assert text(browser, "pause") == "Resume"
    paused = discs(browser)
    browser.find_element(By.ID, "step-one").click()
    wait_for(lambda: discs(browser) == paused + 1, "one step")
    browser.find_element(By.ID, "step-ten").click()
    wait_for(lambda: discs(browser) == paused + 11, "ten steps")
    assert text(browser, "run").startswith("Paused")
    set_pace(browser, 6)
    browser.find_element(By.ID, "pause").click()
    wait_ended(browser, 1)
    assert text(browser, "run").startswith("Grown: 1000 discs")
    assert text(browser, "hash") == without_seconds(
        tool_record("--entry", "0", "--seed", "956"))["state_hash"]


def test_step_with_nothing_growing_starts_a_paused_run(browser, site_url):
    open_page(browser, site_url)
    browser.find_elements(By.CSS_SELECTOR, "input[name=entry]")[1].click()
    browser.find_element(By.ID, "step-ten").click()
    wait_for(lambda: discs(browser) == 10, "ten discs")
    assert text(browser, "run").startswith("Paused: entry 1")
    browser.find_element(By.ID, "stop").click()
    wait_ended(browser, 1)
    assert shown_record(browser)["count"] == 10


def test_clearing_the_queue_drops_the_runs_waiting(browser, site_url):
    open_page(browser, site_url)
    set_pace(browser, 1)
    for seed in (1, 2, 3):
        start_grow(browser, 0, seed)
    assert text(browser, "waiting") == "2 more runs wait"
    browser.find_element(By.ID, "clear-queue").click()
    assert text(browser, "waiting") == ""
    assert "2 runs taken off the queue" in text(browser, "message")
    browser.find_element(By.ID, "stop").click()
    wait_ended(browser, 1)
    assert ended(browser) == 1
    assert shown_record(browser)["seed"] == 1


def test_a_run_that_reaches_the_launch_circle_says_where_it_stopped(browser, site_url):
    open_page(browser, site_url, "#count=1000&radius=2&launch_radius=30&deflection=90&seed=7")
    wait_ended(browser, 1)
    count = shown_record(browser)["count"]
    assert count < 1000
    assert text(browser, "run").startswith(
        f"Stopped after {count} of 1000 discs: reached the launch circle")


def test_enter_grows_only_where_nothing_else_takes_it(browser, site_url):
    open_page(browser, site_url)
    # Enter on a control that takes it (the record's summary opens, the box
    # is a box) grows nothing: a run would be queued at once.
    for selector in ("details summary", "#watch", "#pace"):
        browser.find_element(By.CSS_SELECTOR, selector).send_keys(Keys.ENTER)
        assert browser.execute_script("return document.body.dataset.state") == "idle", selector
    browser.find_element(By.TAG_NAME, "body").send_keys(Keys.ENTER)
    wait_ended(browser, 1)
    assert discs(browser) == 1000


def number_shown(browser, key):
    return browser.find_element(By.CSS_SELECTOR, f"#live .value[data-key={key}]").text


def chart_points(browser, canvas):
    return browser.execute_script(
        "return Chart.getChart(arguments[0]).data.datasets[0].data.map((p) => [p.x, p.y])",
        canvas)


def close(a, b):
    return all(abs(x - y) <= 1e-6 * max(1, abs(y)) for p, q in zip(a, b) for x, y in zip(p, q))


def test_the_plots_follow_the_run_with_the_records_measures(browser, site_url):
    open_page(browser, site_url)
    # Chart.js comes with the site.
    assert browser.execute_script(
        "return typeof Chart === 'function' && [...document.scripts].every("
        "(s) => !s.src || new URL(s.src).origin === location.origin)")
    set_pace(browser, 3)  # a thousand discs a second: five seconds
    start_grow(browser, 1, 8)

    def part_way():
        shown = re.fullmatch(r"(\d+) of 5000", number_shown(browser, "count"))
        return shown and 0 < int(shown.group(1)) < 5000 and chart_points(browser, "plot-rg")
    wait_for(part_way, "the plots part way")
    set_pace(browser, 6)
    wait_ended(browser, 1)
    record = shown_record(browser)
    assert number_shown(browser, "count") == "5000 of 5000"
    assert number_shown(browser, "attempts") == str(record["attempts"])
    assert number_shown(browser, "max_distance") == f"{record['max_distance']:.1f}"
    assert number_shown(browser, "d_growth") == f"{record['d_growth']:.3f}"
    assert close(chart_points(browser, "plot-rg"),
                 [[p["n"], p["rg"]] for p in record["rg_curve"]])
    assert close(chart_points(browser, "plot-slope"),
                 [[p["r"], p["slope"]] for p in record["local_slope_mass_radius"]])
    # Each number links to its measure in the manual.
    links = browser.execute_script(
        "return [...document.querySelectorAll('#live dt a')].map((a) => a.getAttribute('href'))")
    assert links == [f"manual/measures.html#{key}"
                     for key in ("count", "attempts", "max_distance", "d_growth")]
    # Each says the meaning and unit the record's table of fields gives it.
    fields = record_fields()
    shown = browser.execute_script(
        "return [...document.querySelectorAll('#live dt')].map("
        "(t) => [t.textContent, t.nextElementSibling.textContent])")
    for (term, meaning), key in zip(shown, ("count", "attempts", "max_distance", "d_growth")):
        unit, expected = fields[key]
        assert meaning.startswith(expected), (key, meaning)
        assert term.endswith(f"{number_shown(browser, key)} {unit}".rstrip()), (key, term)


def record_fields():
    """{key: (unit, meaning)} from records/record_fields.h, the fields' one home."""
    names = dict(re.findall(r'constexpr std::string_view (\w+) = "(\w+)";',
                            (SOURCE / "records" / "keys.h").read_text()))
    rows = re.findall(r'\{key::(\w+), FieldKind::\w+, Combine::\w+, "([^"]*)",\s*"([^"]*)"',
                      (SOURCE / "records" / "record_fields.h").read_text())
    return {names[name]: (unit, meaning) for name, unit, meaning in rows if name in names}


def alike(a, b):
    """Equal, but for floating-point numbers within 1e-9 of each other."""
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(alike(a[k], b[k]) for k in a)
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(alike(x, y) for x, y in zip(a, b))
    if isinstance(a, float) or isinstance(b, float):
        return isinstance(a, (int, float)) and isinstance(b, (int, float)) and \
            abs(a - b) <= 1e-9 * max(1.0, abs(b))
    return a == b


def test_grow_10_gives_the_tools_summary(browser, site_url):
    open_page(browser, site_url)
    browser.find_elements(By.CSS_SELECTOR, "input[name=entry]")[0].click()
    browser.execute_script(
        "crypto.getRandomValues = (a) => { a[0] = 500; return a; }")
    browser.find_element(By.ID, "grow-ten").click()
    wait_for(lambda: browser.find_element(By.ID, "ensemble").is_displayed(), "the summary")
    line = browser.find_element(By.ID, "ensemble").get_attribute("data-summary")
    expected = tool("--entry", "0", "--runs", "10", "--seed", "500", "--summary").decode()
    summary = json.loads(line)
    wanted = json.loads(expected.strip().splitlines()[-1])
    for s in (summary, wanted):
        s.pop("seconds", None)
        s.pop("runs_per_second", None)
    # The same summary; its bootstrap goes through the browser's exp and
    # log, which may differ from the C library's in the last place.
    assert alike(summary, wanted)
    assert summary["rg"] == wanted["rg"] and summary["d_growth"] == wanted["d_growth"]
    assert "±" in browser.find_element(By.ID, "ensemble").text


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


def picture_box(browser):
    return browser.execute_script(
        "const r = document.getElementById('picture').getBoundingClientRect();"
        "return {top: r.top, bottom: r.bottom, left: r.left, right: r.right,"
        "        width: innerWidth, height: innerHeight};")


@pytest.mark.parametrize("metrics", [web_browser.DESKTOP, web_browser.PHONE],
                         ids=["desktop", "phone"])
def test_the_whole_picture_shows_and_keeps_its_place(browser, site_url, metrics):
    with web_browser.viewport(browser, metrics):
        open_page(browser, site_url)
        before = picture_box(browser)
        click_grow(browser, 1, 3)
        after = picture_box(browser)
        assert after == before, "the measures moved the picture"
        assert after["top"] >= 0 and after["bottom"] <= after["height"]
        assert after["left"] >= 0 and after["right"] <= after["width"]


def colours_drawn(png):
    """Of the pixels of a screenshot that are not white: how many read red
    (red well above green and blue), and how many in all."""
    with tempfile.TemporaryDirectory() as folder:
        path = pathlib.Path(folder) / "shot.png"
        path.write_bytes(png)
        raw = subprocess.run(["convert", str(path), "-depth", "8", "rgb:-"],
                             check=True, capture_output=True).stdout
    pixels = [raw[i:i + 3] for i in range(0, len(raw), 3)]
    drawn = [p for p in pixels if min(p) < 200]
    return sum(1 for r, g, b in drawn if r > g + 60 and r > b + 60), len(drawn)


def test_a_run_of_small_discs_reads_red_on_a_phone(browser, site_url):
    # At a phone's fit scale the window's 1-pixel outlines would leave
    # discs of radius 1 all black; the view draws them red there, while
    # the picture's own pixels (what Save Picture writes) stay the window's.
    with web_browser.viewport(browser, web_browser.PHONE):
        open_page(browser, site_url, "#count=20000&radius=1&launch_radius=1000&deflection=45&seed=3")
        wait_ended(browser, 1)
        red, drawn = colours_drawn(browser.find_element(By.ID, "view").screenshot_as_png)
        assert red > drawn / 2, (red, drawn)
    x, y = [float(v) for v in tool("--count", "20000", "--radius", "1", "--launch-radius", "1000",
                                   "--deflection", "45", "--seed", "3", "--csv", "-")
            .decode().splitlines()[-1].split(",")[:2]]
    assert browser.execute_script(PIXELS, [[527 + round(x), 501 + round(y)]]) == [[0, 0, 0]]


def test_the_double_precision_note_is_a_note_not_an_error(browser, site_url):
    open_page(browser, site_url,
              "#count=300&radius=3&launch=lines&launch_radius=2000&precision=double&seed=3")
    wait_ended(browser, 1)
    said = browser.find_element(By.ID, "message")
    assert "different run from the tool's" in said.text
    assert said.get_attribute("class") == "note"
    assert said.value_of_css_property("color") != browser.execute_script(
        "const p = document.createElement('p'); p.id = 'x'; p.className = 'error';"
        "document.body.append(p); const c = getComputedStyle(p).color; p.remove(); return c;")


def test_the_selector_keeps_the_programs_heading_with_units_and_a_gloss(browser, site_url):
    open_page(browser, site_url)
    legend = browser.find_element(By.CSS_SELECTOR, "fieldset legend")
    assert legend.find_element(By.CSS_SELECTOR, "[lang=de]").text == "Anzahl / Radius"
    assert legend.text == "Anzahl / Radius (number of discs / disc radius in pixels)"
    labels = [e.text for e in browser.find_elements(By.CSS_SELECTOR, "#entries label")]
    assert labels == ["1000 / 5 px", "5000 / 3 px", "20000 / 2 px", "80000 / 1 px"]


def test_the_phone_says_tap_and_a_keyboard_says_enter(browser, site_url):
    open_page(browser, site_url)
    assert "press Enter" in text(browser, "intro")
    with web_browser.viewport(browser, web_browser.PHONE):
        open_page(browser, site_url)
        intro = text(browser, "intro")
        assert "tap the picture" in intro and "Enter" not in intro


def site_copy(folder, change):
    copy = pathlib.Path(folder) / "site"
    shutil.copytree(SITE, copy)
    change(copy)
    return copy


# A module that works until its third slice, then throws inside the
# worker's handler, as a failure of the model would.
FAILING_MODULE = """
import real from './haftperlen-real.js';
export default async function (options) {
    const m = await real(options);
    const step = m._hp_step;
    let steps = 0;
    const failing = (n) => {
        if (++steps > 2)
            throw new Error('the model failed here');
        return step(n);
    };
    m._hp_step = failing;
    return m;
}
"""


def failing(site):
    (site / "haftperlen.js").rename(site / "haftperlen-real.js")
    (site / "haftperlen.js").write_text(FAILING_MODULE)


def test_a_worker_that_fails_is_said_and_not_restarted_into_its_run(browser):
    with tempfile.TemporaryDirectory() as folder, \
            web_browser.serve(site_copy(folder, failing)) as url:
        open_page(browser, url, "#entry=1&seed=5")
        wait_for(lambda: "run thread failed" in text(browser, "message"), "the failure said")
        # The new thread is ready and grows nothing on its own: the address
        # names the run that failed.
        wait_for(lambda: browser.execute_script("return document.body.dataset.ready") == "2",
                 "the new thread")
        assert browser.execute_script("return document.body.dataset.state") == "idle"
        assert browser.execute_script("return document.body.dataset.workers") == "2"
        # The page stays usable: a click grows again (and fails again here).
        browser.find_element(By.ID, "picture").click()
        wait_for(lambda: browser.execute_script("return document.body.dataset.ready") == "3",
                 "a third thread")


@pytest.mark.parametrize("change, said", [
    (lambda site: (site / "haftperlen.wasm").unlink(), "haftperlen.wasm, is missing"),
    (lambda site: (site / "haftperlen.wasm").write_bytes(b"<html>not found</html>"),
     "haftperlen.wasm, is damaged"),
], ids=["missing", "broken"])
def test_a_missing_or_broken_model_is_said_in_words(browser, change, said):
    with tempfile.TemporaryDirectory() as folder, \
            web_browser.serve(site_copy(folder, change)) as url:
        browser.get("about:blank")
        browser.get(url)
        wait_for(lambda: text(browser, "message"), "the message")
        message = text(browser, "message")
        assert message.startswith("The page cannot grow runs: its model, " + said)
        assert "make web" in message
