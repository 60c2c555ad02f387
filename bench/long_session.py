"""Memory over a long session. Window: SEARCHES catalogue searches of ITEMS rows one after another
in one window (driven as bench/window_items.py drives one), the program's and the web process's
RSS after each. Headless: one `tovenal --headless` running catalogue searches and secret-store
reads, its anonymous memory after each step. Prints one JSON object. Called by
bench/long_session.sh."""
import argparse
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "window"))
from webdriver import Driver  # noqa: E402
from window_items import catalog_search_page, click, comm, descendants, status_kib, wait  # noqa: E402

# In the page: the "done" events seen so far, counted in the batches as they arrive.
COUNT_DONE = """
window.__done = 0;
window.addEventListener('tovenal:events', (e) => {
  window.__done += e.detail.split('"event":"done"').length - 1;
});
"""


def slope(values):
    """Least-squares growth per step of `values` (one value per step)."""
    n = len(values)
    if n < 2:
        return 0.0
    mx, my = (n - 1) / 2, sum(values) / n
    return sum((i - mx) * (v - my) for i, v in enumerate(values)) / sum((i - mx) ** 2 for i in range(n))


def settle():
    # What the page and the program free after a search has a moment to go.
    time.sleep(2)


def window_part(a):
    form = json.loads(a.filters)
    want = f"{a.items:,}".replace(",", ".")
    program, web = [], []
    with Driver(a.log) as driver:
        s, pid = catalog_search_page(driver, a.tovenal, f"Long {os.getpid()}", form)
        js = s.js
        js(COUNT_DONE)
        settle()

        def rss():
            kids = [p for p in descendants(pid) if comm(p).startswith("WebKitWebProces")]
            return status_kib(pid, "VmRSS") / 1024, sum(status_kib(p, "VmRSS") for p in kids) / 1024

        before = rss()
        for i in range(a.searches):
            done = js("return window.__done")
            click(s, "//form//button[@type='submit' and normalize-space()='Buscar']")
            wait(f"search {i + 1} to end", lambda: js("return window.__done") > done, limit=600)
            wait(f"search {i + 1} shown", lambda: js("return document.querySelector('[data-testid=row-count]')"
                                                     ".textContent").startswith(want), limit=600)
            settle()
            p, w = rss()
            program.append(p)
            web.append(w)
            print(f"search {i + 1}: program {p:.0f} MiB, web process {w:.0f} MiB", file=sys.stderr)
        s.close_window()
        s.end()
    return {"before_mib": {"program": before[0], "web_process": before[1]},
            "program_rss_mib": program, "web_process_rss_mib": web,
            # From the 2nd search on: the first one warms caches that stay.
            "program_slope_mib": slope(program[1:]), "web_process_slope_mib": slope(web[1:])}


class Headless:
    def __init__(self, tovenal):
        self.proc = subprocess.Popen([tovenal, "--headless"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                     bufsize=1)
        self.next_id = 0

    def call(self, cmd, args):
        """Sends one call and reads up to its reply; the events on the way are returned."""
        self.next_id += 1
        self.proc.stdin.write(json.dumps({"id": self.next_id, "cmd": cmd, "args": args}) + "\n")
        self.proc.stdin.flush()
        events = []
        while True:
            m = json.loads(self.proc.stdout.readline())
            if m.get("id") == self.next_id:
                return m, events
            events.append(m)

    def until_done(self, search_id, events):
        def is_done(e):
            return e.get("payload", {}).get("search_id") == search_id and e["payload"]["event"] == "done"
        if any(is_done(e) for e in events):
            return
        while not is_done(json.loads(self.proc.stdout.readline())):
            pass

    def anon_kib(self):
        return status_kib(self.proc.pid, "RssAnon")

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=60)


def headless_part(a):
    search = json.loads(a.search_call)
    h = Headless(a.tovenal)
    after_search, after_reads = [], []
    try:
        for _ in range(a.headless_searches):
            reply, events = h.call(search["cmd"], search["args"])
            h.until_done(reply["ok"], events)
            after_search.append(h.anon_kib())
        step = max(1, a.secret_reads // 10)
        after_reads.append(h.anon_kib())
        for n in range(a.secret_reads):
            reply, _ = h.call("load_catalog_dsn", {})
            assert "ok" in reply, reply
            if (n + 1) % step == 0:
                after_reads.append(h.anon_kib())
    finally:
        h.close()
    return {"anon_kib_after_search": after_search, "search_slope_kib": slope(after_search[1:]),
            "secret_reads": a.secret_reads, "anon_kib_during_reads": after_reads,
            "reads_growth_kib": after_reads[-1] - after_reads[0],
            "reads_slope_kib_per_1000": slope(after_reads) * 1000 / step}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tovenal", required=True)
    ap.add_argument("--searches", type=int, required=True, help="in the window; 0 leaves the window out")
    ap.add_argument("--items", type=int, required=True)
    ap.add_argument("--filters", required=True, help="JSON: form field id suffix -> text")
    ap.add_argument("--search-call", required=True, help="JSON: the headless call of the same search")
    ap.add_argument("--headless-searches", type=int, required=True)
    ap.add_argument("--secret-reads", type=int, required=True)
    ap.add_argument("--log", required=True)
    a = ap.parse_args()
    print(json.dumps({"window": window_part(a) if a.searches else None, "headless": headless_part(a)}))


if __name__ == "__main__":
    main()
