"""A long session on the saved searches page in the real window, driven by WebKitWebDriver: 100
saved Discogs searches (ten of 1,000 to 5,000 rows, one of 40,000, the rest of 20), and ROUNDS
rounds of the saved page, "Ver", a scroll, a sort by year, the star of another search, the close
and another page, the 40,000 search every third round. Per round the web process's RSS; per step
the time from the click to the page showing the outcome and the longest gap between frames from
the click to half a second after. Prints one JSON object. Called by bench/saved_session.sh."""
import argparse
import json
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "window"))
import xtools  # noqa: E402
from saved_detail_test import round_steps, saved_window  # noqa: E402
from saved_searches import FRAMES, measure  # noqa: E402
from webdriver import Driver  # noqa: E402

HUGE = 40000
MID = [1000 + 4000 * i // 9 for i in range(10)]
SIZES = [HUGE] + MID + [20] * 89
# A step that is no click (the scroll) starts its clock here; a click restarts it at the click.
RESTART = "window.__bench.click = performance.now(); window.__bench.done = null;"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tovenal", required=True)
    ap.add_argument("--rounds", type=int, default=30)
    ap.add_argument("--no-sort", action="store_true", help="the same rounds without the sort")
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="tovenal-saved-session-")
    data = os.path.join(work, "data")
    rounds = []
    try:
        with Driver(os.path.join(work, "webdriver.log"), env=dict(os.environ, XDG_DATA_HOME=data)) as driver:
            s, pid, ids = saved_window(driver, a.tovenal, data, SIZES, f"Session {os.getpid()}")
            # ids run newest first: the first written, the 40,000, is last; a small one stars.
            by_size = dict(zip(reversed(ids), SIZES))
            mids = [sid for sid in reversed(ids) if 1000 <= by_size[sid] <= 5000]
            start_rss = xtools.web_process_rss_mib(pid)
            s.js(FRAMES)
            for i in range(a.rounds):
                sid = ids[-1] if i % 3 == 0 else mids[i % len(mids)]
                steps = {}
                for what, act, condition in round_steps(len(ids), sid, by_size[sid], not a.no_sort, star=ids[0]):
                    steps[what] = measure(s, what, condition, lambda: (s.js(RESTART), act(s)))
                    # A new page lost the frame counter.
                    if s.js("return !window.__bench"):
                        s.js(FRAMES)
                time.sleep(1)
                rss = xtools.web_process_rss_mib(pid)
                rounds.append({"rows": by_size[sid], "web_process_rss_mib": rss, "steps": steps})
                print(f"round {i + 1}: {by_size[sid]} rows, web process {rss:.0f} MiB", file=sys.stderr)
            s.close_window()
            s.end()
    except BaseException:
        xtools.dump_tail(os.path.join(work, "webdriver.log"), 6000)
        raise
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(json.dumps({"sorted": not a.no_sort, "web_process_rss_at_start_mib": start_rss, "rounds": rounds}))


if __name__ == "__main__":
    main()
