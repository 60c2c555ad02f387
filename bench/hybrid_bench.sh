#!/usr/bin/env bash
# The hybrid search through `tovenal --headless` on the synthetic catalogue, against the loopback
# Discogs fake answering at once, with every pause recorded instead of waited for. Reports the
# candidates handled per second, the time to the first "item", and the prefilter's own cost per
# candidate (psql streaming the hybrid statement whole) beside the fake's round trip.
#   bash tests/with-services.sh bench/hybrid_bench.sh [RELEASES] [CANDIDATES]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
releases=${1:-1000000}
candidates=${2:-3000}
: "${TOVENAL_TEST_WORK:?run under tests/with-services.sh: the settings go into its throwaway secret store}"
bin="$root/build/tovenal"
stmt_tool="$root/build/bench/catalog_statement"
[ -x "$bin" ] && [ -x "$stmt_tool" ] || { echo "build first: ninja -C build" >&2; exit 1; }

. "$root/bench/catalog_setup.sh"
bench_catalogue "$releases"

work=$(mktemp -d "$TOVENAL_TEST_WORK/hybrid-bench.XXXXXX")
trap 'kill "$fake_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
echo '{}' > "$work/scenario.json"
python3 "$root/tests/fakes/fake_discogs.py" --scenario "$work/scenario.json" --timeout 3600 > "$work/port" &
fake_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
export TOVENAL_DISCOGS_API_URL="http://127.0.0.1:$(head -1 "$work/port")"
export TOVENAL_TEST_PAUSE_LOG="$work/pauses" XDG_DATA_HOME="$work/data"

# Broad: every release of the years the fake's releases carry, so each candidate becomes an item.
filters=$(bench_filters year_start=1950 year_end=2030 tope_resultados="$candidates")

python3 - "$conninfo" "$filters" > "$work/in" <<'PY'
import json, sys
print(json.dumps({"id": 0, "cmd": "save_catalog_dsn", "args": {"dsn": sys.argv[1]}}))
print(json.dumps({"id": 1, "cmd": "save_discogs_token", "args": {"userId": "bench", "token": "bench-token"}}))
print(json.dumps({"id": 2, "cmd": "start_hybrid_search", "args": {"filters": json.loads(sys.argv[2]), "userId": "bench"}}))
PY
t0=$(date +%s.%N)
"$bin" --headless < "$work/in" | python3 -c '
import json, sys, time
t0 = float(sys.argv[1]); first = None; end = None
for line in sys.stdin:
    m = json.loads(line)
    e = m.get("payload", {})
    if first is None and e.get("event") == "item": first = time.time() - t0
    if e.get("event") == "done": end = (time.time() - t0, e["payload"])
total, done = end
if done.get("reason") != "tope_resultados": sys.exit("the search did not reach its cap: %s" % json.dumps(done))
print("%d %f %f" % (done["processed"], total, first))
' "$t0" > "$work/result"
read -r processed total first < "$work/result"

"$stmt_tool" --hybrid "$filters" > "$work/hybrid.sql"
t1=$(date +%s.%N)
rows=$(psql -X -q -At "$conninfo" -f "$work/hybrid.sql" | wc -l)
t2=$(date +%s.%N)
python3 - "$processed" "$total" "$first" "$rows" "$t1" "$t2" <<'PY'
import sys
processed, total, first, rows = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
stream = float(sys.argv[6]) - float(sys.argv[5])
# After the first item: the server has sorted the whole prefilter by then.
per_candidate = (total - first) / max(processed - 1, 1)
per_row = stream / rows
print("candidates %d in %.2f s; first item after %.3f s; then %.0f per second"
      % (processed, total, first, 1 / per_candidate))
print("prefilter: %d rows streamed in %.2f s, %.1f us per row = %.3f of the %.0f us per candidate"
      % (rows, stream, per_row * 1e6, per_row / per_candidate, per_candidate * 1e6))
PY
