"""The web playground in a real browser: Debian's headless Chromium driven
through Debian's chromedriver with Debian's Selenium. It checks what a person
would see.

    /usr/bin/python3 playground_test.py URL NATIVE_TOOLS_DIR OUT_DIR

URL serves web/ (./scripts/web --test starts the server); NATIVE_TOOLS_DIR
holds the native kelo-sim and kelo-replay; OUT_DIR receives the screenshots
and the journal the test records. CHROMIUM and CHROMEDRIVER name other
binaries than Debian's.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

if len(sys.argv) != 4:
    print("usage: playground_test.py URL NATIVE_TOOLS_DIR OUT_DIR", file=sys.stderr)
    sys.exit(2)
URL, TOOLS, OUT = sys.argv[1:]
os.makedirs(OUT, exist_ok=True)
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "fixtures")

# The drive the page starts with (the form's defaults), as kelo-sim options.
DRIVE = ["--tunnel", "2.7-4.7km", "--detour", "20km", "--offline", "19.9-20.3km", "--noise", "4", "--seed", "3"]


def run(tool, args):
    return subprocess.run([os.path.join(TOOLS, tool), *args], check=True, capture_output=True,
                          text=True, encoding="utf-8").stdout


def lines(text):
    return [line for line in text.split("\n") if line != ""]


def same_events(web, native, what):
    """Every web text is the native one, byte for byte: the engine and the
    simulator compute the same bits in WebAssembly as natively."""
    assert len(web) == len(native), f"{what}: {len(web)} commands, natively {len(native)}"
    for k, (w, n) in enumerate(zip(web, native)):
        assert w == n, f"{what}: command {k} differs\n web:    {w[:400]}\n native: {n[:400]}"


def check_equal(got, want, what=""):
    assert got == want, f"{what}{': ' if what else ''}got {got!r}, want {want!r}"


failures = []


def check(name):
    def run_check(fn):
        t0 = time.monotonic()
        try:
            fn()
            print(f"ok   {name} ({time.monotonic() - t0:.1f} s)", flush=True)
        except Exception:  # noqa: BLE001 - every failure is reported, then the next check runs
            failures.append(name)
            print(f"FAIL {name}\n{traceback.format_exc()}", flush=True)
        return fn

    return run_check


def launch():
    """Headless Chromium with a fresh profile and nothing of its own on the
    network: no background requests, component updates or sync."""
    profile = tempfile.mkdtemp(prefix="kelo-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = os.environ.get("CHROMIUM", "/usr/bin/chromium")
    for arg in ["--headless=new", "--disable-gpu", "--disable-dev-shm-usage", "--window-size=1400,900",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--no-first-run", "--no-default-browser-check", f"--user-data-dir={profile}"]:
        options.add_argument(arg)
    # The sandbox needs an unprivileged user; as root Chromium refuses to start with it.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    # Console messages and uncaught exceptions, read back after each check.
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(executable_path=os.environ.get("CHROMEDRIVER", "/usr/bin/chromedriver"))
    driver = webdriver.Chrome(service=service, options=options)
    driver.set_script_timeout(60)
    return driver, profile


browser, profile_dir = launch()


def problems():
    """What the page reported as an error since the last call: console
    errors, uncaught exceptions and failed requests are all SEVERE."""
    return [f"{e['level']}: {e['message']}" for e in browser.get_log("browser") if e["level"] == "SEVERE"]


def js(script, *args):
    return browser.execute_script(script, *args)


def wait_for(script, timeout=60, *args):
    """Waits until the script returns a true value."""
    WebDriverWait(browser, timeout, poll_frequency=0.2).until(lambda d: d.execute_script(script, *args))


def open_page():
    """The page afresh with the bundled answer loaded; earlier log entries are dropped."""
    browser.get(URL)
    wait_for("return document.body.dataset.ready === 'true'")
    return problems()


def text(selector):
    return js("return document.querySelector(arguments[0]).textContent", selector)


def click(selector):
    browser.find_element(By.CSS_SELECTOR, selector).click()


def stop_states():
    return js("""return [...document.querySelectorAll('#stops tbody tr')]
                   .map((r) => [r.dataset.id, r.querySelector('td.state').textContent]);""")


def arrival_times():
    return js("""return [...document.querySelectorAll('#stops tbody tr')]
                   .map((r) => [r.dataset.id, r.querySelector('td.eta').textContent]);""")


def set_drive(tunnel="", offline="", detour_km=""):
    """The drive's settings in the form, for the next answer opened or started."""
    js("""const f = document.getElementById('settings');
          [f.tunnel.value, f.offline.value, f.detour_km.value] = arguments;""", tunnel, offline, detour_km)


def upload(path):
    browser.find_element(By.CSS_SELECTOR, "#file").send_keys(os.path.abspath(path))


def play_to_end(timeout=300):
    """Plays at the highest rate until the page says the run is over."""
    while js("""const b = document.getElementById('faster');
                const before = document.getElementById('rate').textContent;
                b.click();
                return document.getElementById('rate').textContent !== before;"""):
        pass  # faster until it goes no faster
    click("#play")
    try:
        wait_for("return / \\((over|end)\\)$/.test(document.getElementById('mode').textContent)", timeout)
    except TimeoutException:
        raise AssertionError(f"the run did not end within {timeout} s: mode {text('#mode')!r}") from None


def drawn_on_map():
    """What the map drew last, once it has drawn the page's latest state."""
    browser.execute_async_script(
        "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));")
    return js("return window.playground.map.drawn")


journal_path = os.path.join(OUT, "drive.journal")
run("kelo-sim", [*DRIVE, "--journal", journal_path])
native = lines(run("kelo-sim", [*DRIVE, "--json"]))
# kelo-replay prints each command's name, a tab, then its events.
replayed = [line[line.index("\t") + 1:] for line in lines(run("kelo-replay", [journal_path]))]


@check("the bundled drive plays to arrival, with every stop done and the reroute drawn")
def bundled_drive():
    check_equal(open_page(), [], "problems while loading")
    assert "new_york_long_miles.json" in text("#source"), text("#source")
    stops_before = stop_states()
    check_equal(stops_before, [["end", "pending"]])
    play_to_end()
    browser.save_screenshot(os.path.join(OUT, "drive.png"))

    assert text("#arrival").startswith("arrived at end"), text("#arrival")
    stops = stop_states()
    check_equal(stops, [[stop_id, "done"] for stop_id, _ in stops_before])
    # A done stop has no arrival time left to show.
    check_equal(arrival_times(), [[stop_id, ""] for stop_id, _ in stops_before], "arrival times")
    drawn = drawn_on_map()
    assert drawn["reroutes"] >= 1, f"reroutes drawn: {drawn}"
    assert drawn["routes"] >= 2, f"routes drawn: {drawn}"
    assert drawn["said"] >= 1 and drawn["fixes"] >= 1 and drawn["estimated"] >= 1, drawn
    check_equal(drawn["stops"], len(stops), "stops drawn")
    assert re.search(r"[1-9]\d* reroute\(s\)", text("#drawn")), text("#drawn")
    check_equal(problems(), [], "problems")

    # Announcements are listed in the order the engine gave them, with their
    # times never going back, and they are the same as the native simulator's
    # for the same drive: the same simulator and engine, compiled for the web.
    listed = js("""return [...document.querySelectorAll('#said li')].map((li) => ({
                     kind: li.dataset.kind, time: Number(li.dataset.time),
                     text: li.querySelector('.text').textContent}));""")
    given = js("""return window.playground.steps
                   .flatMap((s) => s.events.filter((e) => e.type === 'announcement'))
                   .map((e) => ({kind: e.announcement.kind, text: e.announcement.text}));""")
    assert len(listed) > 10, f"announcements listed: {len(listed)}"
    check_equal([{"kind": a["kind"], "text": a["text"]} for a in listed], given, "announcements listed")
    for i in range(1, len(listed)):
        assert listed[i]["time"] >= listed[i - 1]["time"], f"announcement {i} goes back"
    native_said = [{"kind": e["announcement"]["kind"], "text": e["announcement"]["text"]}
                   for line in native for e in json.loads(line) if e["type"] == "announcement"]
    check_equal(given, native_said, "announcements against kelo-sim")

    # Every command's answer is the native drive's.
    same_events(js("return window.playground.steps.map((s) => s.text)"), native,
                "the drive against kelo-sim --json")

    # Its replay ends showing what the drive showed: the distance left in the
    # answer's units (miles), the stops' states and no stale arrival times.
    shown = {key: text(key) for key in ["#left", "#arrival", "#state"]}
    assert re.search(r"\d (mi|ft)\b", shown["#left"]), shown
    click("#replay-drive")
    wait_for("return document.getElementById('mode').textContent.startsWith('replay')")
    play_to_end()
    check_equal({key: text(key) for key in shown}, shown, "the replay's panel against the drive's")
    check_equal(stop_states(), stops, "the replay's stops")
    check_equal(arrival_times(), [[stop_id, ""] for stop_id, _ in stops], "the replay's arrival times")
    check_equal(problems(), [], "problems")


@check("while guiding the road is named, and playing follows the vehicle with a close-up of the tunnel")
def guiding_view():
    check_equal(open_page(), [], "problems while loading")
    for _ in range(5):
        click("#step")
    check_equal(text("#state"), "guiding")
    road = text("#road")
    assert road not in ("", "—"), f"road: {road!r}"
    assert js("return document.getElementById('follow').checked"), "follow is on at the start"
    click("#play")
    # Street level around the vehicle, not the whole 327 km route.
    wait_for("return window.playground.map.follow")
    span_m = js("""const m = window.playground.map;
                   return Math.min(m.canvas.width, m.canvas.height) / m.scale * 111195;""")
    assert span_m < 10000, f"following shows {span_m:.0f} m across"
    # The tunnel at km 2.7-4.7 gets a close-up as the vehicle reaches it.
    wait_for("return window.playground.map.drawn.closeUp === 'tunnel'", 120)
    click("#play")  # pause
    assert "pause" not in text("#play"), text("#play")
    # Dragging the map ends following.
    browser.execute_script("""const c = document.getElementById('map');
        const at = (type, x) => c.dispatchEvent(new PointerEvent(type, {clientX: x, clientY: 100,
                                                  pointerId: 1, bubbles: true}));
        at('pointerdown', 100); at('pointermove', 160); at('pointerup', 160);""")
    assert not js("return document.getElementById('follow').checked"), "a drag ends following"
    check_equal(problems(), [], "problems")


@check("the drive's settings are checked against an opened route, as kelo-sim checks them")
def settings_checked():
    check_equal(open_page(), [], "problems while loading")
    upload(os.path.join(FIXTURES, "jerusalem_walk_non_ascii.json"))
    wait_for("return document.getElementById('errors').textContent !== ''")
    message = text("#errors")
    assert message.startswith("jerusalem_walk_non_ascii.json: tunnel 2.7-4.7 km is not on the route: "
                              "the route is "), message
    assert not text("#mode").startswith("drive"), text("#mode")
    # With the settings fitted to the walk, it drives.
    set_drive(tunnel="0.1-0.2")
    click("#restart")
    wait_for("return document.getElementById('mode').textContent.startsWith('drive')")
    check_equal(text("#errors"), "")
    play_to_end()
    assert text("#arrival").startswith("arrived at"), text("#arrival")
    check_equal(problems(), [], "problems")


@check("stops are skipped, reopened and completed from the panel while driving")
def stop_buttons():
    check_equal(open_page(), [], "problems while loading")
    set_drive()  # the bundled drive's tunnel and detour are not on this route
    upload(os.path.join(FIXTURES, "berlin_three_legs_no_maneuvers.json"))
    wait_for("return document.getElementById('source').textContent.startsWith('berlin')")
    for _ in range(5):
        click("#step")

    def state_of(stop_id):
        return dict(stop_states())[stop_id]

    def press(stop_id, command):
        click(f'#stops tr[data-id="{stop_id}"] button[data-command="{command}"]')

    check_equal([stop_id for stop_id, _ in stop_states()], ["stop-1", "stop-2", "end"])
    press("stop-1", "skip")
    check_equal(state_of("stop-1"), "skipped")
    click("#step")
    press("stop-1", "reopen")
    check_equal(state_of("stop-1"), "pending")
    press("stop-2", "complete")
    check_equal(state_of("stop-2"), "done")
    press("stop-2", "reopen")
    check_equal(state_of("stop-2"), "pending")
    timeline = text("#timeline")
    for line in [r"\* skip +stop stop-1", r"\* reopen +stop stop-1", r"\* complete +stop stop-2"]:
        assert re.search(line, timeline), f"{line!r} not in the timeline"
    calls = js("return window.playground.steps.map((s) => s.call.call)")
    for call in ["skip_stop", "reopen_stop", "complete_stop"]:
        assert call in calls, call

    # Driven on to the end, every stop is reached and done.
    play_to_end()
    check_equal(stop_states(), [["stop-1", "done"], ["stop-2", "done"], ["end", "done"]])
    assert text("#arrival").startswith("arrived at end"), text("#arrival")
    disabled = js("return [...document.querySelectorAll('#stops button')].map((b) => b.disabled)")
    assert disabled and all(disabled), "the stop buttons are off once the drive is over"
    check_equal(problems(), [], "problems")


@check("a journal recorded by kelo-sim replays with the events kelo-replay prints")
def journal_replay():
    check_equal(open_page(), [], "problems while loading")
    upload(journal_path)
    wait_for("return document.getElementById('mode').textContent.startsWith('replay')")
    check_equal(text("#mode"), f"replay: command 1 of {len(replayed)}")

    # Stepping shows each command's events as they were answered.
    for i in range(4):
        check_equal(js("return document.getElementById('raw').dataset.text"), replayed[i], f"command {i}")
        click("#step")
    play_to_end()
    browser.save_screenshot(os.path.join(OUT, "replay.png"))
    same_events(js("return window.playground.steps.map((s) => s.text)"), replayed,
                "the replay against kelo-replay")
    check_equal(js("return document.getElementById('raw').dataset.text"), replayed[-1], "the last command")
    assert text("#arrival").startswith("arrived at end"), text("#arrival")
    said = js("return document.querySelectorAll('#said li').length")
    said_native = sum(1 for line in replayed for e in json.loads(line) if e["type"] == "announcement")
    check_equal(said, said_native, "announcements")
    assert drawn_on_map()["reroutes"] >= 1
    check_equal(problems(), [], "problems")


@check("a file that is neither an answer nor a journal is refused with a message")
def not_an_answer():
    open_page()
    bad = os.path.join(OUT, "not-an-answer.json")
    with open(bad, "w", encoding="utf-8") as f:
        f.write('{"hello": 1}')
    upload(bad)
    wait_for("return document.getElementById('errors').textContent !== ''")
    check_equal(text("#errors"), "not-an-answer.json: no legs")


browser.quit()
shutil.rmtree(profile_dir, ignore_errors=True)
print(f"screenshots: {OUT}/drive.png, {OUT}/replay.png")
if failures:
    print(f"{len(failures)} check(s) failed")
    sys.exit(1)
print("all checks passed")
