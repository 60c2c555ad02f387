#!/usr/bin/env bash
# A catalogue search of ITEMS rows into the real window, beside the same search through
# `tovenal --headless`: the time to the last row shown in the page against the headless time,
# the peak memory of the web process, and how fast the page answers during the stream.
#   bash tests/with-services.sh bench/window_items.sh [ITEMS] [REPEATS]     (default 100000, 1)
# Each figure is reported as the median and the best of the REPEATS runs.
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

echo "items: $items; medians and bests of $repeats"
: > "$work/headless.times"
for ((i = 0; i < repeats; i++)); do
  read -r th found < <(headless)
  echo "headless run $((i + 1)): $th s"
  echo "$th" >> "$work/headless.times"
done
[ "$found" = "$items" ] || { echo "the headless search found $found rows, not $items" >&2; exit 1; }
for ((i = 0; i < repeats; i++)); do
  python3 "$root/bench/window_items.py" --tovenal "$bin" --items "$items" --filters "$form" \
    --log "$work/webdriver.log" > "$work/window$i.json" || { tail -50 "$work/webdriver.log" >&2; exit 1; }
  tw=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["to_last_row_s"])' "$work/window$i.json")
  echo "window run $((i + 1)): $tw s"
done
python3 - "$work/headless.times" "$work"/window*.json <<'PY'
import json, statistics, sys
hs = [float(l) for l in open(sys.argv[1]) if l.strip()]
ws = [json.load(open(f)) for f in sys.argv[2:]]
med, best = statistics.median, min

def row(label, values, unit, fmt="8.2f"):
    print(f"{label:<40} median {med(values):{fmt}} {unit}, best {best(values):{fmt}} {unit}")

def of(key, sub=None):
    return [w[key][sub] if sub else w[key] for w in ws]

h = med(hs)
row("headless search:", hs, "s")
row("window, to the last row:", of("to_last_row_s"), "s")
print(f"{'  against the headless median:':<40} median {med(of('to_last_row_s')) / h:8.2f} x,  best {best(of('to_last_row_s')) / h:8.2f} x")
row("window, painted:", of("to_painted_s"), "s")
row("web process peak RSS:", of("web_process_peak_mib"), "MiB", "8.0f")
row("web process RSS at the click:", of("web_process_rss_at_click_mib"), "MiB", "8.0f")
row("program peak RSS:", of("program_peak_mib"), "MiB", "8.0f")
row("web process CPU, click to last row:", of("web_process_cpu_s"), "s")
row("program CPU, click to last row:", of("program_cpu_s"), "s")
row("page event loop, longest stall:", of("page_stall_max_ms"), "ms", "8.0f")
row("page time taking events:", of("page_intake_s"), "s")
row("batches:", of("batches"), "", "8.0f")
row("script round trip (WebDriver) p50:", of("script_roundtrip_ms", "p50"), "ms", "8.0f")
row("script round trip (WebDriver) p95:", of("script_roundtrip_ms", "p95"), "ms", "8.0f")
row("script round trip (WebDriver) max:", of("script_roundtrip_ms", "max"), "ms", "8.0f")
row("bridge call p50:", of("bridge_call_ms", "p50"), "ms", "8.0f")
row("bridge call p95:", of("bridge_call_ms", "p95"), "ms", "8.0f")
row("bridge call max:", of("bridge_call_ms", "max"), "ms", "8.0f")
threads = {}
for w in ws:
    for n, c in w["web_process_cpu_by_thread"].items():
        threads.setdefault(n, []).append(c)
busiest = sorted(threads.items(), key=lambda t: -med(t[1] + [0.0] * (len(ws) - len(t[1]))))[:6]
print("web process CPU by thread (median s):",
      ", ".join(f"{n} {med(c + [0.0] * (len(ws) - len(c))):.2f}" for n, c in busiest))
print("page shows:", ", ".join(sorted(set(of("rows")))))
PY
