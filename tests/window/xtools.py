"""Shared helpers of the window tests: an X display with a window manager, the program under
test as a child process, and polling of X window properties."""
import argparse
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77


def need_display():
    if not os.environ.get("DISPLAY"):
        print("no X display (run under tests/with-services.sh); skipping")
        sys.exit(SKIP)
    for tool in ("xdotool", "xprop", "xwininfo", "import", "openbox"):
        if not shutil.which(tool):
            print(f"{tool} is missing (scripts/setup-debian.sh installs it); skipping")
            sys.exit(SKIP)


def window_test_args(needs):
    """The command line the build gives every window test (--tovenal, --probe, --out), `needs`
    naming those this test cannot do without; then the display check."""
    ap = argparse.ArgumentParser()
    for name in ("tovenal", "probe", "out"):
        ap.add_argument("--" + name, required=name in needs)
    a = ap.parse_args()
    need_display()
    return a


def wait_for(what, probe, limit=60.0, step=0.1):
    """Polls `probe` until it returns a true value; fails the test after `limit` seconds."""
    end = time.monotonic() + limit
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"gave up waiting for {what}")
        time.sleep(step)


def run(*args):
    return subprocess.run(args, capture_output=True, text=True).stdout


def read_log(path):
    """The requests a fake logged, one JSON object a line; none before its first."""
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def dump_tail(path, chars):
    """The end of a log on standard error, for a failed test (nothing when it was never written)."""
    if os.path.exists(path):
        with open(path) as f:
            sys.stderr.write(f"--- {os.path.basename(path)} ---\n{f.read()[-chars:]}\n")


def stop(proc, timeout=10):
    """Ends `proc` if it still runs: asked to end first, killed when it has not within `timeout`
    seconds."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def wm_running():
    """A window manager names its check window on the root; one that ended may leave the name."""
    line = run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK")
    if "_NET_SUPPORTING_WM_CHECK(WINDOW)" not in line or "#" not in line:
        return False
    wid = line.rsplit("#", 1)[1].strip()
    return "_NET_SUPPORTING_WM_CHECK(WINDOW)" in run("xprop", "-id", wid, "_NET_SUPPORTING_WM_CHECK")


class WindowManager:
    """Openbox on the test display, so size hints are honoured as on a desktop. tests/with-services.sh
    starts one for the whole run; this starts one only where none runs, and stops only its own."""

    def __init__(self):
        self.proc = None

    def __enter__(self):
        if wm_running():
            return self
        logs = []
        for _ in range(3):
            log = tempfile.TemporaryFile(mode="w+")
            self.proc = subprocess.Popen(["openbox", "--sm-disable", "--replace"], stdout=log, stderr=log)
            try:
                wait_for("the window manager", lambda: wm_running() or self.proc.poll() is not None, limit=20)
            except AssertionError:
                pass
            if wm_running():
                return self
            self.__exit__(None, None, None)
            log.seek(0)
            logs.append(f"openbox ended with {self.proc.returncode}: {log.read().strip()}")
        self.proc = None
        raise AssertionError("no window manager came up:\n" + "\n".join(logs))

    def __exit__(self, *exc):
        if self.proc:
            stop(self.proc)


class Program:
    """The program under test; its output lines are collected by reader threads."""

    def __init__(self, argv, env=None):
        self.argv = argv
        self.env = dict(os.environ, **(env or {}))
        self.out, self.err = [], []
        self.lock = threading.Lock()

    def __enter__(self):
        self.proc = subprocess.Popen(self.argv, env=self.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, bufsize=1)
        for stream, sink in ((self.proc.stdout, self.out), (self.proc.stderr, self.err)):
            threading.Thread(target=self._drain, args=(stream, sink), daemon=True).start()
        return self

    def _drain(self, stream, sink):
        for line in stream:
            with self.lock:
                sink.append(line.rstrip("\n"))

    def lines(self, which="out"):
        with self.lock:
            return list(self.out if which == "out" else self.err)

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def __exit__(self, *exc):
        stop(self.proc)
        if exc[0] is not None:
            sys.stderr.write("--- program stderr ---\n" + "\n".join(self.lines("err")) + "\n")


def find_window(pid, name=None):
    args = ["xdotool", "search", "--pid", str(pid)]
    if name:
        args += ["--name", name]
    ids = run(*args).split()
    # The toplevel with the role "main" is the one we made; GTK keeps a hidden leader window too.
    for wid in ids:
        if 'WM_WINDOW_ROLE(STRING) = "main"' in run("xprop", "-id", wid, "WM_WINDOW_ROLE"):
            return wid
    return None


def window_size(wid):
    info = run("xwininfo", "-id", wid)
    fields = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
    return int(fields["Width"]), int(fields["Height"])


def window_position(wid):
    info = run("xwininfo", "-id", wid)
    fields = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
    return int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"])


def frame_extents(wid):
    """(left, right, top, bottom) of the window manager's frame, once it has one."""
    line = run("xprop", "-id", wid, "_NET_FRAME_EXTENTS")
    if "=" not in line:
        return None
    parts = [int(x) for x in line.split("=", 1)[1].split(",")]
    return tuple(parts) if len(parts) == 4 and any(parts) else None


def window_title(wid):
    line = run("xprop", "-id", wid, "_NET_WM_NAME")
    return line.split("=", 1)[1].strip().strip('"') if "=" in line else None


def page_reports(prog):
    """What the probe's fixture page reported so far, in order."""
    return [json.loads(line[len("probe-report "):]) for line in prog.lines() if line.startswith("probe-report ")]


def page_report(prog, stage):
    """Waits for the page's report of `stage`; a "failed" report fails at once."""
    def find():
        for r in page_reports(prog):
            if r.get("stage") == "failed":
                raise AssertionError("the page failed: " + r.get("error", ""))
            if r.get("stage") == stage:
                return r
        return None
    return wait_for(f'the page report "{stage}"', find)


def bandcamp_release(search, i):
    """A stored Bandcamp release with every field the search keeps, of the size a real one has."""
    return {"title": f"Album {search}-{i}", "artist": f"Artist {i % 97}", "uri": f"https://a{i % 89}.bandcamp.com/album/s{search}-{i}",
            "releaseType": "album", "tags": ["ambient", "drone", "field recordings", "experimental"],
            "matchedTags": ["ambient"], "releaseDate": "01 Jan 2021 00:00:00 GMT", "year": 2021,
            "label": "Some Label", "location": "Lisbon, Portugal", "price": 7.0, "currency": "EUR",
            "trackCount": 8, "thumb": f"https://f4.bcbits.com/img/a{1000000 + i}_9.jpg",
            "description": "Long-form ambient pieces recorded over one winter, " * 3,
            "supportersCount": i % 40, "supportersCountType": "visible_lower_bound", "sourcePosition": i + 1,
            "error": ""}


def add_saved_bandcamp_searches(cache, user, sizes, pending_share=0.4):
    """Writes one saved Bandcamp search of `user` per entry of `sizes` into the program's cache file
    `cache`: that many releases, the last `pending_share` of them still waiting for their page.
    Answers the ids, newest first as the list shows them."""
    db = sqlite3.connect(cache, timeout=30)
    ids = []
    try:
        db.execute("PRAGMA foreign_keys = ON")
        for n, size in enumerate(sizes):
            sid = f"saved-bandcamp-{n}"
            ids.append(sid)
            db.execute("INSERT INTO saved_searches (id, user_id, source, label, status, resume_state, result_count, "
                       "favorite, created_at, updated_at) VALUES (?, ?, 'bandcamp', ?, 'aborted', '{}', ?, 0, ?, ?)",
                       (sid, user, f"tags: ambient {n}", size, str(1700000000000 + n), str(1700000000000 + n)))
            fetched = size - int(size * pending_share)
            db.executemany("INSERT INTO saved_search_items (search_id, item_key, position, detail_fetched, payload) "
                           "VALUES (?, ?, ?, ?, ?)",
                           ((sid, r["uri"], i, 1 if i < fetched else 0, json.dumps(r))
                            for i, r in ((i, bandcamp_release(n, i)) for i in range(size))))
        db.commit()
    finally:
        db.close()
    return ids[::-1]


def add_saved_discogs_search(cache, user, size, sid="saved-discogs-long"):
    """Writes one completed saved Discogs search of `user` with `size` releases into the program's
    cache file `cache`; answers its id."""
    def item(i):
        return {"title": f"Guardada {i + 1}", "artist": f"Artista {i % 53}", "year": 1960 + i % 40, "country": "UK",
                "formats": ["Vinyl", "LP"], "genres": ["Rock"], "styles": ["Punk"], "have": i, "want": 7,
                "num_for_sale": i % 5, "lowest_price": 9.5, "rating": 4.2, "uri": f"https://www.discogs.com/release/{5000 + i}",
                "thumb": "", "release_id": 5000 + i, "has_youtube": False}
    db = sqlite3.connect(cache, timeout=30)
    try:
        db.execute("PRAGMA foreign_keys = ON")
        db.execute("INSERT INTO saved_searches (id, user_id, source, label, status, resume_state, result_count, "
                   "favorite, created_at, updated_at) VALUES (?, ?, 'discogs', 'Larga', 'completed', '{}', ?, 0, "
                   "'1700000000000', '1700000000000')", (sid, user, size))
        db.executemany("INSERT INTO saved_search_items (search_id, item_key, position, detail_fetched, payload) "
                       "VALUES (?, ?, ?, 1, ?)", ((sid, str(5000 + i), i, json.dumps(item(i))) for i in range(size)))
        db.commit()
    finally:
        db.close()
    return sid
