"""The saved searches page in the real window, driven by WebKitWebDriver: with 60 saved Bandcamp
searches of 10 releases each, then with 60 of 1,000 to 3,000, the time from the click to the
page showing the outcome of the Bandcamp tab, a star and a delete, and the longest gap between
the page's frames from the click to half a second after. Prints one JSON object. Called by
bench/saved_searches.sh."""
import argparse
import json
import os
import statistics
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "window"))
import xtools  # noqa: E402
from webdriver import Driver  # noqa: E402
from window_items import ORIGIN, click, profile_page, wait  # noqa: E402

SETS = {"small": [10] * 60, "large": [1000 + 2000 * i // 59 for i in range(60)]}

# Every frame's time, and the time of the last click.
FRAMES = """
const w = window.__bench = { click: null, done: null, frames: [] };
document.addEventListener('click', () => { w.click = performance.now(); w.done = null; }, { capture: true });
const tick = () => { w.frames.push(performance.now()); requestAnimationFrame(tick); };
requestAnimationFrame(tick);
"""

# Marks the first change of the page after the click that meets the condition.
AWAIT = """
const w = window.__bench;
const met = () => { %s };
const o = new MutationObserver(() => {
  if (w.click !== null && w.done === null && met()) { w.done = performance.now(); o.disconnect(); }
});
o.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
"""

RESULT = """
const w = window.__bench;
const f = w.frames.filter((t) => t > w.click && t <= w.done + 500);
let gap = f.length ? f[0] - w.click : 0;
for (let i = 1; i < f.length; i++) gap = Math.max(gap, f[i] - f[i - 1]);
return { ms: w.done - w.click, gap };
"""

ROWS = "Array.from(document.querySelectorAll('[data-testid=saved-row]'))"
COUNTED = f"{ROWS}.every((r) => /^[0-9]/.test(r.querySelector('[data-testid=saved-count]').textContent))"


def measure(s, what, condition, act):
    s.js(AWAIT % condition)
    act()
    wait(what, lambda: s.js("return window.__bench.done !== null"), limit=120)
    time.sleep(0.6)
    return s.js(RESULT)


def one_set(a, sizes, repeats):
    work = tempfile.mkdtemp(prefix="tovenal-saved-bench-")
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "data"))
    out = {"tab": [], "star": [], "delete": []}
    with Driver(os.path.join(work, "webdriver.log"), env=env) as driver:
        s, _ = profile_page(driver, a.tovenal, "Bench saved")
        user = s.js("return localStorage.getItem('tovenal.activeProfile')")
        xtools.add_saved_bandcamp_searches(os.path.join(work, "data", "com.tovenal.desktop", "search_cache.db"),
                                           user, sizes)
        s.go(ORIGIN + "/favorites/")
        wait("the saved searches page", lambda: s.js("return location.pathname === '/favorites/' &&"
                                                     " !!document.querySelector('input[value=bandcamp]')"))
        s.js(FRAMES)
        for i in range(repeats):
            click(s, "//label[normalize-space()='Discogs']")
            wait("the Discogs tab", lambda: s.js(f"return {ROWS}.length === 0 && !document.body.innerText.includes('Leyendo')"))
            n = len(sizes) - i
            out["tab"].append(measure(s, "the Bandcamp tab", f"return {ROWS}.length === {n} && {COUNTED};",
                                      lambda: click(s, "//label[normalize-space()='Bandcamp']")))
            pressed = "false" if i % 2 else "true"
            out["star"].append(measure(
                s, "the star", f"const b = document.querySelector('[data-testid=saved-row] .star');"
                               f" return !!b && b.getAttribute('aria-pressed') === '{pressed}' && {COUNTED};",
                lambda: click(s, "(//tr[@data-testid='saved-row'])[1]//button[contains(@class, 'star')]")))
            click(s, "(//tr[@data-testid='saved-row'])[2]//button[normalize-space()='Borrar']")
            out["delete"].append(measure(s, "the delete", f"return {ROWS}.length === {n - 1} && {COUNTED};",
                                         lambda: click(s, "//button[normalize-space()='Confirmar borrado']")))
        s.close_window()
        s.end()
    shutil.rmtree(work, ignore_errors=True)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tovenal", required=True)
    ap.add_argument("--repeats", type=int, default=3)
    a = ap.parse_args()
    result = {}
    for name, sizes in SETS.items():
        runs = one_set(a, sizes, a.repeats)
        result[name] = {"releases": sum(sizes),
                        **{k: {"median_ms": statistics.median(r["ms"] for r in v), "max_gap_ms": max(r["gap"] for r in v)}
                           for k, v in runs.items()}}
    print(json.dumps(result))


if __name__ == "__main__":
    main()
