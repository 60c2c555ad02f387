"""How the program ends while a resumable search runs: closed by the window manager, or sent
SIGTERM or SIGINT (the window, and the headless program with its input open or already ended).
Each way it exits 0, leaves only the cache's database file (no -wal, no -shm), and the Bandcamp
search it cancelled stays resumable: a later run goes on from where it stopped and completes it.
A lookup or an update check held by a server that never answers is cancelled by the end too,
so the window closes and the program ends at once. A signal in the first instant of a run ends
it the same way. A second signal while the end waits for a task that holds it ends the program
at once, by that signal."""
import json
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
import xtools  # noqa: E402
from webdriver import Driver  # noqa: E402

FAKES = os.path.join(os.path.dirname(__file__), "..", "fakes")
USER = "close-user"
RELEASES = 12
IDENTIFIER = "com.tovenal.desktop"

# Runs the program and keeps its exit status, which WebKitWebDriver, its parent, does not tell.
WRAPPER = """#!/bin/sh
"$CLOSE_TEST_BINARY" "$@"
echo $? > "$CLOSE_TEST_STATUS"
"""


def album_requests(log):
    return [r for r in xtools.read_log(log) if r["method"] == "GET" and r["path"].startswith("/album/")]


def headless(tovenal, env, calls):
    """Runs `tovenal --headless` over `calls` to its end: its replies by id, and its events."""
    lines = "".join(json.dumps({"id": i, "cmd": c, "args": a}) + "\n" for i, (c, a) in enumerate(calls, 1))
    r = subprocess.run([tovenal, "--headless"], input=lines, capture_output=True, text=True, env=env, timeout=120)
    assert r.returncode == 0, (r.returncode, r.stderr[-2000:])
    out = [json.loads(line) for line in r.stdout.splitlines()]
    return {m["id"]: m for m in out if "id" in m}, [m["payload"] for m in out if "event" in m]


def check_left_resumable(a, env, data, how):
    """Nothing beside the cache file; the saved search cancelled ("aborted") with its first
    releases kept, and a resume that completes it."""
    folder = os.path.join(data, IDENTIFIER)
    left = sorted(f for f in os.listdir(folder) if f.startswith("search_cache.db"))
    assert left == ["search_cache.db"], (how, left)
    replies, _ = headless(a.tovenal, env, [("list_saved_searches", {"userId": USER, "source": "bandcamp"})])
    saved = replies[1]["ok"]
    assert len(saved) == 1 and saved[0]["status"] == "aborted", (how, saved)
    replies, events = headless(a.tovenal, env, [
        ("start_bandcamp_search", {"userId": USER, "filters": {"tags": ["ambient"]}, "resumeSearchId": saved[0]["id"]}),
        ("load_saved_search", {"searchId": saved[0]["id"], "userId": USER}),
    ])
    done = [e for e in events if e["search_id"] == replies[1]["ok"] and e["event"] == "done"]
    assert done and done[0]["payload"]["reason"] == "complete", (how, done)
    assert done[0]["payload"]["processed"] == RELEASES, (how, done)


class Fake:
    """The Bandcamp fake: one discovery page of RELEASES releases, album pages held until `go`."""

    def __init__(self, work):
        self.go = os.path.join(work, "go")
        self.log = os.path.join(work, "bandcamp.jsonl")
        scenario = os.path.join(work, "bandcamp.json")
        with open(scenario, "w") as f:
            json.dump({"generate": {"count": RELEASES, "per_page": 60, "result_count": RELEASES},
                       "albums": {f"/album/a-{i}": {"hold_file": self.go} for i in range(1, RELEASES + 1)}}, f)
        self.proc = subprocess.Popen([sys.executable, os.path.join(FAKES, "fake_bandcamp.py"), "--scenario", scenario,
                                      "--log", self.log, "--timeout", "300"], stdout=subprocess.PIPE, text=True)
        self.base = f"http://127.0.0.1:{int(self.proc.stdout.readline())}"

    def stop(self):
        xtools.stop(self.proc)


def write_wrapper(work):
    status = os.path.join(work, "status")
    wrapper = os.path.join(work, "tovenal.sh")
    with open(wrapper, "w") as f:
        f.write(WRAPPER)
    os.chmod(wrapper, 0o755)
    return wrapper, status


def window_case(a, work, how):
    data = os.path.join(work, "data")
    fake = Fake(work)
    wrapper, status = write_wrapper(work)
    env = dict(os.environ, XDG_DATA_HOME=data, TOVENAL_BANDCAMP_URL=fake.base,
               TOVENAL_TEST_PAUSE_LOG=os.path.join(work, "pauses"), CLOSE_TEST_BINARY=a.tovenal,
               CLOSE_TEST_STATUS=status)
    try:
        with Driver(os.path.join(work, "webdriver.log"), env=env) as driver:
            s = driver.session(wrapper, ["--automation"])
            xtools.wait_for("the page's bridge", lambda: s.js("return !!(window.__TOVENAL__ && document.readyState"
                                                              " === 'complete')"))
            started = s.js_async("const done = arguments[arguments.length - 1];"
                                 " window.__TOVENAL__.invoke('start_bandcamp_search', arguments[0])"
                                 "  .then(id => done({id}), e => done({error: String(e)}))",
                                 {"userId": USER, "filters": {"tags": ["ambient"]}})
            assert "id" in started, started
            # The search is in its detail phase, its album pages held by the fake.
            xtools.wait_for("the album requests", lambda: len(album_requests(fake.log)) >= 4)
            pid = int(xtools.wait_for("the program", lambda: xtools.run("pgrep", "-f", "-x",
                                                                        f"{a.tovenal} --automation").split()[0:1])[0])
            if how == "close":
                wid = xtools.wait_for("the window", lambda: xtools.find_window(pid))
                subprocess.run(["xdotool", "windowactivate", "--sync", wid, "key", "alt+F4"], check=True)
            else:
                os.kill(pid, how)
            xtools.wait_for("the program's end", lambda: os.path.exists(status) and open(status).read().strip(),
                            limit=30)
            s.end()
        with open(status) as f:
            assert f.read().strip() == "0", (how, open(status).read())
        open(fake.go, "w").close()
        check_left_resumable(a, env, data, how)
    finally:
        fake.stop()


def headless_case(a, work, how, input_open=True):
    data = os.path.join(work, "data")
    fake = Fake(work)
    env = dict(os.environ, XDG_DATA_HOME=data, TOVENAL_BANDCAMP_URL=fake.base,
               TOVENAL_TEST_PAUSE_LOG=os.path.join(work, "pauses"))
    try:
        with xtools.Program([a.tovenal, "--headless"], env=env) as prog:
            prog.send(json.dumps({"id": 1, "cmd": "start_bandcamp_search",
                                  "args": {"userId": USER, "filters": {"tags": ["ambient"]}}}))
            xtools.wait_for("the album requests", lambda: len(album_requests(fake.log)) >= 4)
            if not input_open:
                # Its input ends while the search runs on: the program waits for it, until the
                # signal cancels it.
                prog.proc.stdin.close()
                time.sleep(0.5)
                assert prog.proc.poll() is None, prog.lines("err")[-20:]
            prog.proc.send_signal(how)
            assert prog.proc.wait(timeout=10) == 0, (how, prog.proc.returncode, prog.lines("err")[-20:])
            xtools.wait_for("the last output", lambda: any('"reason":"cancelled"' in line for line in prog.lines()),
                            limit=5)
        open(fake.go, "w").close()
        check_left_resumable(a, env, data, how)
    finally:
        fake.stop()


def headless_input_ended_case(a, work, how):
    headless_case(a, work, how, input_open=False)


class SilentPort:
    """A loopback port that takes connections and never answers: a request to it, or a TLS
    handshake with it, waits out the client's own 20 s unless cancelled."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.base = f"http://127.0.0.1:{self.sock.getsockname()[1]}"
        self.endpoint = f"https://127.0.0.1:{self.sock.getsockname()[1]}/latest.json"

    def reached(self):
        return bool(select.select([self.sock], [], [], 0)[0])


def in_flight_window_case(a, work, call):
    """Alt+F4 while `call` waits on a server that never answers: the end cancels its request."""
    cmd, args = call
    silent = SilentPort()
    wrapper, status = write_wrapper(work)
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "data"), TOVENAL_DISCOGS_API_URL=silent.base,
               TOVENAL_UPDATER_ENDPOINTS=silent.endpoint, CLOSE_TEST_BINARY=a.tovenal, CLOSE_TEST_STATUS=status)
    try:
        with Driver(os.path.join(work, "webdriver.log"), env=env) as driver:
            s = driver.session(wrapper, ["--automation"])
            xtools.wait_for("the page's bridge", lambda: s.js("return !!(window.__TOVENAL__ && document.readyState"
                                                              " === 'complete')"))
            saved = s.js_async("const done = arguments[arguments.length - 1];"
                               " window.__TOVENAL__.invoke('save_discogs_token', arguments[0])"
                               "  .then(() => done('ok'), e => done(String(e)))", {"userId": USER, "token": "tok"})
            assert saved == "ok", saved
            s.js("window.__TOVENAL__.invoke(arguments[0], arguments[1]).catch(() => {}); return true;", cmd, args)
            xtools.wait_for("the held connection", silent.reached, limit=20)
            pid = int(xtools.wait_for("the program", lambda: xtools.run("pgrep", "-f", "-x",
                                                                        f"{a.tovenal} --automation").split()[0:1])[0])
            wid = xtools.wait_for("the window", lambda: xtools.find_window(pid))
            subprocess.run(["xdotool", "windowactivate", "--sync", wid, "key", "alt+F4"], check=True)
            # Far sooner than the end's own wait of 10 s.
            xtools.wait_for("the program's end", lambda: os.path.exists(status) and open(status).read().strip(),
                            limit=5)
            s.end()
        with open(status) as f:
            assert f.read().strip() == "0", (cmd, open(status).read())
    finally:
        silent.sock.close()
        headless(a.tovenal, env, [("delete_discogs_token", {"userId": USER})])


def catches_end_signals(pid):
    """Whether the process has its SIGTERM and SIGINT handlers in place (SigCgt in /proc)."""
    try:
        with open(f"/proc/{pid}/status") as f:
            mask = int(next(line for line in f if line.startswith("SigCgt:")).split()[1], 16)
    except (OSError, StopIteration):
        return False
    both = (1 << (signal.SIGTERM - 1)) | (1 << (signal.SIGINT - 1))
    return mask & both == both


HANDLERS_BEFORE_WINDOW = []


def start_signal_window_case(a, work, when):
    """A signal `delay` seconds after the window program took its signals over, which it does
    before it builds the window (before that, in the dynamic loader, no program can): status 0,
    and the cache, when it was made, closed in order."""
    delay, how = when
    data = os.path.join(work, "data")
    proc = subprocess.Popen([a.tovenal], env=dict(os.environ, XDG_DATA_HOME=data), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        xtools.wait_for("the handlers", lambda: catches_end_signals(proc.pid), limit=60, step=0.0005)
        # Seen in this order, the handlers came first (a loaded machine may look too late).
        HANDLERS_BEFORE_WINDOW.append(xtools.find_window(proc.pid) is None)
        time.sleep(delay)
        proc.send_signal(how)
        _, err = proc.communicate(timeout=30)
        assert proc.returncode == 0, (when, proc.returncode, err[-2000:])
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    folder = os.path.join(data, IDENTIFIER)
    left = sorted(f for f in os.listdir(folder) if f.startswith("search_cache.db")) if os.path.isdir(folder) else []
    assert left in ([], ["search_cache.db"]), (when, left)


def held_end(program_alive):
    """After the first signal: the end is under way and the held task keeps it waiting. The
    time the second signal goes out."""
    time.sleep(1.0)
    assert program_alive(), "the first signal alone ended the program"
    return time.monotonic()


def held_end_window_case(a, work, how):
    with xtools.Program([a.probe], env={"XDG_DATA_HOME": os.path.join(work, "data")}) as prog:
        xtools.wait_for("the window", lambda: xtools.find_window(prog.proc.pid))
        prog.send("hold")
        xtools.wait_for("the held task", lambda: "held" in prog.lines())
        prog.proc.send_signal(how)
        start = held_end(lambda: prog.proc.poll() is None)
        prog.proc.send_signal(how)
        assert prog.proc.wait(timeout=3) == -how, (how, prog.proc.returncode, prog.lines("err")[-20:])
        assert time.monotonic() - start < 3


def main():
    a = xtools.window_test_args(("tovenal", "probe"))
    lookups = [("fetch_rater_ratings", {"userId": USER, "releaseId": 1, "usernames": ["ana", "bea", "carla"]}),
               ("fetch_release_styles", {"userId": USER, "releaseId": "1"}),
               ("check_app_update", {})]
    starts = [(0.0, signal.SIGTERM), (0.05, signal.SIGINT), (0.1, signal.SIGTERM), (0.15, signal.SIGINT),
              (0.2, signal.SIGTERM), (0.25, signal.SIGINT)]
    cases = [(window_case, "close"), (window_case, signal.SIGTERM), (window_case, signal.SIGINT),
             (headless_case, signal.SIGTERM), (headless_case, signal.SIGINT),
             (headless_input_ended_case, signal.SIGTERM), (headless_input_ended_case, signal.SIGINT),
             (held_end_window_case, signal.SIGTERM), (held_end_window_case, signal.SIGINT)]
    cases += [(in_flight_window_case, call) for call in lookups]
    cases += [(start_signal_window_case, when) for when in starts]
    with xtools.WindowManager():
        for case, how in cases:
            work = tempfile.mkdtemp(prefix="tovenal-close-")
            try:
                case(a, work, how)
            except BaseException:
                xtools.dump_tail(os.path.join(work, "webdriver.log"), 8000)
                raise
            finally:
                shutil.rmtree(work, ignore_errors=True)
            print(f"{case.__name__} {how}: passed", flush=True)
    assert any(HANDLERS_BEFORE_WINDOW), "in no run were the handlers in place before the window"
    print("close test passed")


if __name__ == "__main__":
    main()
