#!/usr/bin/env bash
# Peak memory of a resumed Bandcamp search that holds many pending releases: the cache is
# filled with PENDING pending items, the search is resumed through `tovenal --headless` against
# the loopback fake (pauses recorded, not waited for), and cancelled after its first CANCEL_AFTER
# releases. Reports the program's maximum resident set size (/usr/bin/time -v).
#   bench/bandcamp_pending.sh [PENDING] [CANCEL_AFTER] [BINARY]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pending=${1:-100000}
cancel_after=${2:-200}
bin=${3:-$root/build/tovenal}
[ -x "$bin" ] || { echo "build first: ninja -C build" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'kill "$fake_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
echo '{"pages": [{"results": ["a-1"], "result_count": 1}]}' > "$work/scenario.json"
python3 "$root/tests/fakes/fake_bandcamp.py" --scenario "$work/scenario.json" --timeout 3600 > "$work/port" &
fake_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
base="http://127.0.0.1:$(head -1 "$work/port")"
export TOVENAL_BANDCAMP_URL="$base" TOVENAL_TEST_PAUSE_LOG="$work/pauses" XDG_DATA_HOME="$work/data"

# The program makes the cache file; the saved search and its pending items go in directly.
echo '{"id":1,"cmd":"list_saved_searches","args":{"userId":"bench","source":"bandcamp"}}' | "$bin" --headless > /dev/null
db=$(find "$work/data" -name search_cache.db | head -1)
python3 - "$db" "$base" "$pending" <<'PY'
import json, sqlite3, sys
db, base, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
c = sqlite3.connect(db)
state = {"cursor": None, "discovery_done": False, "tags": ["ambient"], "total_available": n}
c.execute("INSERT INTO saved_searches (id, user_id, source, label, status, resume_state, result_count, created_at, "
          "updated_at) VALUES ('bench', 'bench', 'bandcamp', 'ambient', 'aborted', ?, ?, '1700000000000', "
          "'1700000000000')", (json.dumps(state), n))
def rows():
    for i in range(1, n + 1):
        uri = f"{base}/album/a-{i}"
        release = {"title": f"Album a-{i}", "artist": f"Band a-{i}", "uri": uri, "releaseType": "album", "tags": [],
                   "matchedTags": [], "releaseDate": "20 Mar 2015 00:00:00 GMT", "year": 2015, "label": "",
                   "location": "Berlin, Germany", "price": 7.0, "currency": "EUR", "trackCount": 8,
                   "thumb": "https://f4.bcbits.com/img/a123_10.jpg", "description": "", "supportersCount": None,
                   "supportersCountType": "unavailable", "sourcePosition": i, "error": ""}
        yield ("bench", uri, i - 1, 0, json.dumps(release, separators=(",", ":")))
c.executemany("INSERT INTO saved_search_items (search_id, item_key, position, detail_fetched, payload) "
              "VALUES (?, ?, ?, ?, ?)", rows())
c.commit()
PY

python3 - "$bin" "$cancel_after" <<'PY'
import json, re, subprocess, sys, time
bin, cancel_after = sys.argv[1], int(sys.argv[2])
p = subprocess.Popen(["/usr/bin/time", "-v", bin, "--headless"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                     stderr=subprocess.PIPE, text=True)
def send(i, cmd, args):
    p.stdin.write(json.dumps({"id": i, "cmd": cmd, "args": args}) + "\n")
    p.stdin.flush()
t0 = time.time()
send(1, "start_bandcamp_search", {"userId": "bench", "filters": {"tags": ["ambient"]}, "resumeSearchId": "bench"})
search_id, items, done = None, 0, None
for line in p.stdout:
    msg = json.loads(line)
    if msg.get("id") == 1:
        search_id = msg.get("ok")
        if search_id is None:
            sys.exit(f"start refused: {msg}")
    ev = msg.get("payload", {})
    if "event" not in msg or ev.get("search_id") != search_id:
        continue
    if ev["event"] == "item":
        items += 1
        if items == cancel_after:
            send(2, "cancel_bandcamp_search", {"searchId": search_id})
    if ev["event"] == "done":
        done = ev["payload"]
        break
p.stdin.close()
p.stdout.read()
err = p.stderr.read()
p.wait()
peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", err).group(1))
print(f"items {items}, done {done.get('reason')}, wall {time.time() - t0:.1f} s, peak RSS {peak / 1024:.1f} MiB")
PY
