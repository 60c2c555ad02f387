"""The end while a call to the secret store is held: the Secret Service of a session bus of the
test's own is stopped (SIGSTOP) before the program's first call to it, or after one that it
answered. Calls to the cache sent behind the held one are answered at once, in the order they
were sent; a store call that gets no answer fails by itself, with a message that says so; and
SIGTERM (headless) or Alt+F4 (window) ends the program within a few seconds, the window leaving
the screen at once."""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
import xtools  # noqa: E402
from webdriver import Driver  # noqa: E402

USER = "store-user"
CACHE_CALLS = 40
NO_ACCESS = "Couldn't access platform secure storage: "
NO_ANSWER = NO_ACCESS + "the Secret Service did not answer within 5 s"

# Runs the program and keeps its exit status, which WebKitWebDriver, its parent, does not tell.
WRAPPER = """#!/bin/sh
"$STORE_TEST_BINARY" "$@"
echo $? > "$STORE_TEST_STATUS"
"""

# Calls the page makes without waiting: the held load first, then the cache's calls, whose
# answers are noted in the order they come.
BURST = """
const [user, count] = arguments;
const done = arguments[arguments.length - 1];
const bridge = window.__TOVENAL__;
window.__heldStore = bridge.invoke('load_discogs_token', { userId: user }).then((v) => 'ok', (e) => String(e));
const order = [];
const start = performance.now();
const calls = [];
for (let i = 0; i < count; i++)
  calls.push(bridge.invoke('list_saved_searches', { userId: user, source: 'bandcamp' }).then(() => order.push(i)));
Promise.all(calls).then(() => done({ order, ms: performance.now() - start }), (e) => done({ error: String(e) }));
"""


class Keyring:
    """A session bus and an unlocked Secret Service (gnome-keyring) of the test's own, so that
    stopping it holds no other test."""

    def __init__(self, work):
        home = os.path.join(work, "keyring-home")
        os.makedirs(home)
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, text=True)
        self.address = self.bus.stdout.readline().strip()
        self.env = dict(os.environ, HOME=home, DBUS_SESSION_BUS_ADDRESS=self.address)
        self.env.pop("XDG_RUNTIME_DIR", None)
        # The bus starts nothing else: no accessibility bus that would outlive it.
        self.env["NO_AT_BRIDGE"] = "1"
        self.daemon = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                       stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       env=self.env)
        self.daemon.stdin.write(b"tovenal-test")
        self.daemon.stdin.close()
        xtools.wait_for("the secret service", lambda: "true" in subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
            capture_output=True, text=True, env=self.env).stdout, limit=20)

    def stop(self):
        self.daemon.send_signal(signal.SIGSTOP)

    def close(self):
        self.daemon.send_signal(signal.SIGCONT)
        xtools.stop(self.daemon)
        xtools.stop(self.bus)


def replies(prog):
    out = [json.loads(line) for line in prog.lines()]
    return {m["id"]: m for m in out if "id" in m}


def headless_case(a, work, keyring, when):
    env = dict(keyring.env, XDG_DATA_HOME=os.path.join(work, "data"))
    next_id = iter(range(1, 1000))
    with xtools.Program([a.tovenal, "--headless"], env=env) as prog:
        def call(cmd, args):
            i = next(next_id)
            prog.send(json.dumps({"id": i, "cmd": cmd, "args": args}))
            return i

        def answer(i, limit):
            return xtools.wait_for(f"the answer to call {i}", lambda: replies(prog).get(i), limit=limit)

        if when == "after":
            assert answer(call("load_discogs_token", {"userId": USER}), 20) == {"id": 1, "ok": ""}
            keyring.stop()
            # Held, it fails by itself within its bound, and says why.
            start = time.monotonic()
            timed_out = answer(call("load_discogs_token", {"userId": USER}), 15)
            assert timed_out.get("error") == NO_ANSWER, timed_out
            assert time.monotonic() - start < 10, time.monotonic() - start
        held = call("load_discogs_token", {"userId": USER})
        cache = [call("list_saved_searches", {"userId": USER, "source": "bandcamp"}) for _ in range(CACHE_CALLS)]
        answer(cache[-1], 3)
        got = replies(prog)
        assert all(got[i].get("ok") == [] for i in cache), [got[i] for i in cache if got[i].get("ok") != []][:3]
        order = [json.loads(line)["id"] for line in prog.lines() if json.loads(line).get("id") in cache]
        assert order == cache, order
        assert held not in got, got[held]
        prog.proc.send_signal(signal.SIGTERM)
        start = time.monotonic()
        assert prog.proc.wait(timeout=10) == 0, (prog.proc.returncode, prog.lines("err")[-20:])
        assert time.monotonic() - start < 4, time.monotonic() - start
        xtools.wait_for("the held call's answer", lambda: replies(prog).get(held), limit=3)
        assert replies(prog)[held]["error"].startswith(NO_ACCESS), replies(prog)[held]


def window_case(a, work, keyring, when):
    status = os.path.join(work, "status")
    wrapper = os.path.join(work, "tovenal.sh")
    with open(wrapper, "w") as f:
        f.write(WRAPPER)
    os.chmod(wrapper, 0o755)
    env = dict(keyring.env, XDG_DATA_HOME=os.path.join(work, "data"), STORE_TEST_BINARY=a.tovenal,
               STORE_TEST_STATUS=status)
    with Driver(os.path.join(work, "webdriver.log"), env=env) as driver:
        s = driver.session(wrapper, ["--automation"])
        xtools.wait_for("the page's bridge", lambda: s.js("return !!(window.__TOVENAL__ && document.readyState"
                                                          " === 'complete')"))
        if when == "after":
            first = s.js_async("const done = arguments[arguments.length - 1];"
                               " window.__TOVENAL__.invoke('load_discogs_token', {userId: arguments[0]})"
                               "  .then(v => done({v}), e => done({error: String(e)}))", USER)
            assert first == {"v": ""}, first
            keyring.stop()
        burst = s.js_async(BURST, USER, CACHE_CALLS)
        assert burst.get("order") == list(range(CACHE_CALLS)), burst
        assert burst["ms"] < 3000, burst
        pid = int(xtools.wait_for("the program", lambda: xtools.run("pgrep", "-f", "-x",
                                                                    f"{a.tovenal} --automation").split()[0:1])[0])
        wid = xtools.wait_for("the window", lambda: xtools.find_window(pid))
        subprocess.run(["xdotool", "windowactivate", "--sync", wid, "key", "alt+F4"], check=True)
        start = time.monotonic()
        xtools.wait_for("the window to leave", lambda: not xtools.find_window(pid), limit=2, step=0.05)
        xtools.wait_for("the program's end", lambda: os.path.exists(status) and open(status).read().strip(),
                        limit=10, step=0.05)
        assert time.monotonic() - start < 4, time.monotonic() - start
        s.end()
    with open(status) as f:
        assert f.read().strip() == "0", open(status).read()


def main():
    a = xtools.window_test_args(("tovenal",))
    cases = [(headless_case, "before"), (headless_case, "after"), (window_case, "before"), (window_case, "after")]
    with xtools.WindowManager():
        for case, when in cases:
            work = tempfile.mkdtemp(prefix="tovenal-store-held-")
            keyring = Keyring(work)
            try:
                if when == "before":
                    keyring.stop()
                case(a, work, keyring, when)
            except BaseException:
                xtools.dump_tail(os.path.join(work, "webdriver.log"), 8000)
                raise
            finally:
                keyring.close()
                shutil.rmtree(work, ignore_errors=True)
            print(f"{case.__name__} {when}: passed")
    print("store held test passed")


if __name__ == "__main__":
    main()
