#!/usr/bin/env bash
# A catalogue search of ITEMS rows into the real window, beside the same search through
# `tovenal --headless`: the time to the last row shown in the page against the headless time,
# the peak memory of the web process, and how fast the page answers during the stream.
#   bash tests/with-services.sh bench/window_items.sh [ITEMS] [REPEATS]     (default 100000, 1)
# The catalogue is the test server's database "tovenal_bench" (made by tools/gen_catalog with
# 2 x ITEMS releases unless it holds that many); BENCH_PG_CONNINFO points at another one.
# The search takes the years 1950-2030 and stops at ITEMS rows (the "tope" of the filters).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
items=${1:-100000}
repeats=${2:-1}
: "${TOVENAL_TEST_WORK:?run under tests/with-services.sh: the connection string goes into its throwaway secret store}"
: "${DISPLAY:?run under tests/with-services.sh: the window needs its X display}"
bin="$root/build/tovenal"
[ -x "$bin" ] || { echo "build first: ninja -C build" >&2; exit 1; }

. "$root/bench/catalog_setup.sh"
bench_catalogue $((items * 2)) at-least  # twice as many: some releases have no year or another type

work=$(mktemp -d "$TOVENAL_TEST_WORK/window-items.XXXXXX")
trap 'rm -rf "$work"' EXIT
bench_save_dsn "$bin"

# What the form sends with the years and the tope below and its other fields as they start.
filters=$(bench_filters year_start=1950 year_end=2030 type_selected='"release"' tope_resultados="$items")
python3 -c 'import json,sys; print(json.dumps({"id":1,"cmd":"start_catalog_search","args":{"filters":json.loads(sys.argv[1]),"userId":"bench"}}))' \
  "$filters" > "$work/search.in"
form='{"year_start":"1950","year_end":"2030","tope_resultados":"'"$items"'"}'

headless() {  # prints "SECONDS FOUND"
  local t0 t1
  t0=$(date +%s.%N)
  "$bin" --headless < "$work/search.in" | tail -n 1 > "$work/headless.tail"
  t1=$(date +%s.%N)
  python3 - "$work/headless.tail" "$t0" "$t1" <<'PY'
import json, sys
m = json.loads(open(sys.argv[1]).read())
p = m["payload"]
assert p["event"] == "done", m
print(float(sys.argv[3]) - float(sys.argv[2]), p["payload"]["found"])
PY
}

echo "items: $items; best of $repeats"
best_h="" found=""
for ((i = 0; i < repeats; i++)); do
  read -r th found < <(headless)
  echo "headless run $((i + 1)): $th s"
  best_h=$(python3 -c "print(min($th, ${best_h:-$th}))")
done
[ "$found" = "$items" ] || { echo "the headless search found $found rows, not $items" >&2; exit 1; }
best_w=""
for ((i = 0; i < repeats; i++)); do
  python3 "$root/bench/window_items.py" --tovenal "$bin" --items "$items" --filters "$form" \
    --log "$work/webdriver.log" > "$work/window$i.json" || { tail -50 "$work/webdriver.log" >&2; exit 1; }
  tw=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["to_last_row_s"])' "$work/window$i.json")
  echo "window run $((i + 1)): $tw s"
  if [ -z "$best_w" ] || python3 -c "import sys; sys.exit(0 if $tw < $best_w else 1)"; then best_w=$tw; best=$i; fi
done
python3 - "$work/window$best.json" "$best_h" <<'PY'
import json, sys
w = json.load(open(sys.argv[1])); h = float(sys.argv[2])
print(f"headless search:           {h:8.2f} s")
print(f"window, to the last row:   {w['to_last_row_s']:8.2f} s  ({w['to_last_row_s'] / h:.2f}x headless; painted at {w['to_painted_s']:.2f} s)")
print(f"web process peak RSS:      {w['web_process_peak_mib']:8.0f} MiB   (program: {w['program_peak_mib']:.0f} MiB)")
print(f"CPU from the click to the last row: web process {w['web_process_cpu_s']:.2f} s, program {w['program_cpu_s']:.2f} s")
print(f"page event loop, longest stall during the stream: {w['page_stall_max_ms']:.0f} ms")
print(f"page time taking events: {w['page_intake_s']:.2f} s in {w['batches']} batches")
r, b = w["script_roundtrip_ms"], w["bridge_call_ms"]
print(f"script round trip (WebDriver): p50 {r['p50']:.0f} ms, p95 {r['p95']:.0f} ms, max {r['max']:.0f} ms")
print(f"bridge call (shell:app.version), {b['calls']} calls: p50 {b['p50']:.0f} ms, p95 {b['p95']:.0f} ms, max {b['max']:.0f} ms")
print(f"page shows: {w['rows']}")
PY
