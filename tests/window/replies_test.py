"""Many replies in a short time, in the real window: rounds of hundreds of calls in flight at
once (cheap ones and loads of saved searches, some long enough to come in pieces) for longer than the web engine keeps its own
script context idle, and the program still alive and answering after them."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
import xtools  # noqa: E402
from webdriver import Driver, WebDriverError  # noqa: E402

USER = "replies-user"
CALLS = 300
# The engine drops its idle script context after 10 s; the rounds go on past that twice.
SECONDS = 25

# One round: CALLS calls at once, a third each of a cancel (null), the list and a load; what
# came back, counted in the page.
ROUND = """
const [ids, calls, user, expected] = arguments;
const done = arguments[arguments.length - 1];
const bridge = window.__TOVENAL__;
const asked = [];
for (let i = 0; i < calls; i++) {
  const k = i % 3;
  asked.push(k === 0 ? bridge.invoke('cancel_discogs_search', { searchId: 'no-such-' + i }).then((v) => v === null)
    : k === 1 ? bridge.invoke('list_saved_searches', { userId: user, source: 'bandcamp' }).then((v) => v.length === ids.length)
    : bridge.invoke('load_saved_search', { searchId: ids[i % ids.length], userId: user })
      .then((v) => v.items.length === expected[ids[i % ids.length]]));
}
Promise.all(asked.map((p) => p.then((ok) => (ok ? 'ok' : 'wrong'), (e) => 'error: ' + String(e))))
  .then((seen) => done(seen.filter((s) => s !== 'ok')));
"""


def main():
    a = xtools.window_test_args(("tovenal",))
    if not shutil.which("WebKitWebDriver"):
        print("WebKitWebDriver is missing (scripts/setup-debian.sh installs it); skipping")
        sys.exit(xtools.SKIP)
    work = tempfile.mkdtemp(prefix="tovenal-replies-")
    try:
        data = os.path.join(work, "data")
        env = dict(os.environ, XDG_DATA_HOME=data)
        # The program makes the cache file; the saved searches go straight into it.
        subprocess.run([a.tovenal, "--headless"], input="", env=env, check=True, timeout=60)
        # Two searches long enough that their loads come to the page in pieces, among short ones.
        sizes = [150] * 9 + [2000] + [150] * 9 + [2000]
        ids = xtools.add_saved_bandcamp_searches(os.path.join(data, "com.tovenal.desktop", "search_cache.db"),
                                                 USER, sizes)
        # The items a load shows: those whose page was fetched.
        expected = {sid: size - int(size * 0.4) for sid, size in zip(ids, reversed(sizes))}
        with xtools.WindowManager(), Driver(os.path.join(work, "webdriver.log"), env=env) as driver:
            s = driver.session(a.tovenal, ["--automation"])
            # Without a profile the first page moves on to the login page: the calls are made there.
            xtools.wait_for("the login page", lambda: s.js("return !!window.__TOVENAL__ && document.readyState ==="
                                                           " 'complete' && location.pathname === '/login/'"))
            start = time.monotonic()
            rounds = 0
            while time.monotonic() - start < SECONDS:
                try:
                    wrong = s.js_async(ROUND, ids, CALLS, USER, expected)
                except (OSError, WebDriverError) as e:
                    raise AssertionError(f"the window is gone after {rounds} rounds of {CALLS} calls "
                                         f"({time.monotonic() - start:.1f} s): {e}") from None
                assert wrong == [], (rounds, wrong[:5])
                rounds += 1
            # Still answering.
            version = s.js_async("const done = arguments[arguments.length - 1];"
                                 " window.__TOVENAL__.invoke('shell:app.version').then(done, (e) => done('error ' + e))")
            assert version == "0.1.16", version
            s.end()
        print(f"replies test passed: {rounds} rounds of {CALLS} calls in {SECONDS} s")
    except BaseException:
        xtools.dump_tail(os.path.join(work, "webdriver.log"), 6000)
        raise
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
