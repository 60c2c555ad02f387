"""One catalogue search into the real window, driven by WebKitWebDriver: the time from the click
on "Buscar" to the page showing the last row, the peak memory of the web process, and how fast
the page answers meanwhile (a script round trip and a bridge call every 100 ms, and the longest
stall of the page's own event loop). Prints one JSON object. Called by bench/window_items.sh."""
import argparse
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "window"))
from webdriver import Driver  # noqa: E402
from xtools import ORIGIN, click, comm, descendants, profile_page, status_kib  # noqa: E402,F401 - the benches' own too

# In the page: when the count first shows the expected number (and the frame after it), the
# longest gap between ticks of a 10 ms interval from the click on, and the time spent taking
# the batches of events.
WATCH = """
const want = arguments[0];
const w = window.__bench = { click: null, shown: null, painted: null, stall: 0, intake: 0, batches: 0 };
// Around the bridge's own listener: the page's time in taking batches of events.
let began = 0;
window.addEventListener('tovenal:events', () => { began = performance.now(); }, { capture: true });
window.addEventListener('tovenal:events', () => { w.intake += performance.now() - began; w.batches++; });
document.querySelector('form button[type=submit]').addEventListener('click', () => {
  w.click = performance.now();
  let last = w.click;
  const tick = setInterval(() => {
    const t = performance.now();
    w.stall = Math.max(w.stall, t - last);
    last = t;
    if (w.painted !== null) clearInterval(tick);
  }, 10);
}, { capture: true });
const count = document.querySelector('[data-testid=row-count]');
new MutationObserver(() => {
  if (w.shown !== null || !count.textContent.startsWith(want)) return;
  w.shown = performance.now();
  requestAnimationFrame(() => requestAnimationFrame(() => { w.painted = performance.now(); }));
}).observe(count, { childList: true, characterData: true, subtree: true });
"""

BRIDGE_CALL = """
const done = arguments[arguments.length - 1];
const t = performance.now();
window.__TOVENAL__.invoke('shell:app.version').then(() => done(performance.now() - t), (e) => done(-1));
"""


def wait(what, probe, limit=120.0):
    end = time.monotonic() + limit
    while True:
        try:
            v = probe()
        except Exception:  # noqa: BLE001 - the page is changing under the probe
            v = None
        if v:
            return v
        if time.monotonic() > end:
            raise SystemExit(f"gave up waiting for {what}")
        time.sleep(0.1)


def cpu_s(pid):
    """User and system CPU time of a process so far, in seconds."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except OSError:
        return 0.0


def thread_cpu(pids):
    """CPU seconds so far of the threads of `pids`, summed by thread name."""
    out = {}
    for pid in pids:
        try:
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for task in tasks:
            try:
                with open(f"/proc/{pid}/task/{task}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            # Numbered workers (llvmpipe-0, -1, ...) count as one.
            name = stat[stat.index("(") + 1:stat.rindex(")")].rstrip("0123456789").rstrip("-")
            fields = stat.rsplit(")", 1)[1].split()
            out[name] = out.get(name, 0.0) + (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    return out


def percentile(values, q):
    if not values:
        return -1
    s = sorted(values)
    return s[min(len(s) - 1, int(q * len(s)))]


def catalog_search_page(driver, tovenal, profile, filters):
    """A window on the search page under a new profile, the catalogue chosen and `filters` (form
    field id suffix -> text) typed in; returns the session and the program's pid."""
    s, pid = profile_page(driver, tovenal, profile)
    click(s, "//label[@for='source-catalog']")
    for field, text in filters.items():
        eid = s.find_all(f"#f-{field}")[0]
        s.clear(eid)
        s.type(eid, text)
    return s, pid


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tovenal", required=True)
    ap.add_argument("--items", type=int, required=True)
    ap.add_argument("--filters", required=True, help="JSON: form field id suffix -> text")
    ap.add_argument("--log", required=True)
    a = ap.parse_args()

    with Driver(a.log) as driver:
        # A name of its own: the storage outlives a run.
        s, pid = catalog_search_page(driver, a.tovenal, f"Bench {os.getpid()}", json.loads(a.filters))
        js = s.js
        want = f"{a.items:,}".replace(",", ".")
        js(WATCH, want)
        web = [p for p in descendants(pid) if comm(p).startswith("WebKitWebProces")]
        cpu_before = (sum(cpu_s(p) for p in web), cpu_s(pid))
        threads_before = thread_cpu(web)
        web_rss_before = sum(status_kib(p, "VmRSS") for p in web)
        click(s, "//form//button[@type='submit' and normalize-space()='Buscar']")

        script_ms, bridge_ms = [], []
        while True:
            t = time.monotonic()
            state = js("return window.__bench")
            script_ms.append((time.monotonic() - t) * 1000)
            if state["painted"] is not None:
                break
            if state["click"] is not None:
                bridge_ms.append(s.js_async(BRIDGE_CALL))
            alert = js("const e = document.querySelector('.alert-error'); return e ? e.textContent : null")
            if alert:
                raise SystemExit("the page shows an error: " + alert)
            time.sleep(0.1)
        web_cpu, main_cpu = sum(cpu_s(p) for p in web) - cpu_before[0], cpu_s(pid) - cpu_before[1]
        threads = thread_cpu(web)
        by_thread = sorted(((round(c - threads_before.get(n, 0.0), 2), n) for n, c in threads.items()), reverse=True)
        web_peak = max((status_kib(p, "VmHWM") for p in web), default=0)
        main_peak = status_kib(pid, "VmHWM")
        rows = js("return document.querySelector('[data-testid=row-count]').textContent")
        s.close_window()
        s.end()
    print(json.dumps({
        "rows": rows,
        "to_last_row_s": (state["shown"] - state["click"]) / 1000,
        "to_painted_s": (state["painted"] - state["click"]) / 1000,
        "web_process_peak_mib": web_peak / 1024,
        "program_peak_mib": main_peak / 1024,
        "web_process_rss_at_click_mib": web_rss_before / 1024,
        "web_process_cpu_s": web_cpu,
        "program_cpu_s": main_cpu,
        # Threads of the same name (the renderer's workers) summed; those that ended are missing.
        "web_process_cpu_by_thread": {n: c for c, n in by_thread if c > 0},
        "page_stall_max_ms": state["stall"],
        "page_intake_s": state["intake"] / 1000,
        "batches": state["batches"],
        "script_roundtrip_ms": {"p50": percentile(script_ms, 0.5), "p95": percentile(script_ms, 0.95),
                                "max": max(script_ms)},
        "bridge_call_ms": {"p50": percentile(bridge_ms, 0.5), "p95": percentile(bridge_ms, 0.95),
                           "max": max(bridge_ms, default=-1), "calls": len(bridge_ms)},
    }))


if __name__ == "__main__":
    main()
