"""The window's main loop stays free while the page's calls run: a burst of 1,000 calls (cancels,
lists and loads of saved searches). All along, a cheap window operation that the program answers
on its main thread (the window's place and size, asked through the automation session) comes
back within a generous bound, and every call is answered."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
import xtools  # noqa: E402
from webdriver import Driver  # noqa: E402

USER = "main-loop-user"
# A frozen loop holds the window operation for seconds; a free one answers it in milliseconds.
BOUND = 1.0

# Starts the calls and returns at once; window.__calls says how they went once all are answered.
START = """
const [calls] = arguments;
const bridge = window.__TOVENAL__;
window.__calls = null;
Promise.all(calls.map(([cmd, args]) => bridge.invoke(cmd, args).then((v) => 'ok', (e) => 'error: ' + String(e))))
  .then((seen) => { window.__calls = seen.filter((s) => s !== 'ok'); });
return true;
"""


def worst_wait(s, what):
    """The longest the window operation waited while the calls started by START ran."""
    worst, asked = 0.0, 0
    start = time.monotonic()
    while True:
        t = time.monotonic()
        s.call("GET", "/window/rect")
        worst = max(worst, time.monotonic() - t)
        asked += 1
        wrong = s.js("return window.__calls")
        if wrong is not None:
            assert wrong == [], (what, wrong[:5])
            return worst, asked
        assert time.monotonic() - start < 120, f"{what}: the calls were not all answered"


def main():
    a = xtools.window_test_args(("tovenal",))
    if not shutil.which("WebKitWebDriver"):
        print("WebKitWebDriver is missing (scripts/setup-debian.sh installs it); skipping")
        sys.exit(xtools.SKIP)
    work = tempfile.mkdtemp(prefix="tovenal-main-loop-")
    try:
        data = os.path.join(work, "data")
        env = dict(os.environ, XDG_DATA_HOME=data)
        subprocess.run([a.tovenal, "--headless"], input="", env=env, check=True, timeout=60)
        small, = xtools.add_saved_bandcamp_searches(os.path.join(data, "com.tovenal.desktop", "search_cache.db"),
                                                    USER, [150])
        cases = {
            "a burst of 1,000 calls": [
                ["cancel_discogs_search", {"searchId": f"no-such-{i}"}] if i % 3 == 0
                else ["list_saved_searches", {"userId": USER, "source": "bandcamp"}] if i % 3 == 1
                else ["load_saved_search", {"searchId": small, "userId": USER}]
                for i in range(1000)],
        }
        with xtools.WindowManager(), Driver(os.path.join(work, "webdriver.log"), env=env) as driver:
            s = driver.session(a.tovenal, ["--automation"])
            xtools.wait_for("the page's bridge", lambda: s.js("return !!window.__TOVENAL__ && document.readyState"
                                                              " === 'complete'"))
            for what, calls in cases.items():
                s.js(START, calls)
                worst, asked = worst_wait(s, what)
                assert worst < BOUND, f"{what}: the window operation waited {worst:.2f} s"
                print(f"{what}: the window operation waited at most {worst:.3f} s ({asked} asked)")
            s.end()
        print("main loop test passed")
    except BaseException:
        xtools.dump_tail(os.path.join(work, "webdriver.log"), 6000)
        raise
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
