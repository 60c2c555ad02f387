#!/usr/bin/env bash
# Streams every match of four filters (broad, medium, narrow, near-everything) through
# `tovenal --headless` and times it against psql running the single statement once, on the same
# synthetic catalogue: time to the first "item", time to "done", the program's peak RSS and its
# CPU time per row. Then the peak RSS of a near-everything stream read at 1 MB/s for
# SLOW_SECONDS (20) seconds.
#   bash tests/with-services.sh bench/catalog_bench.sh [RELEASES] [REPEATS]
# The catalogue goes into a database "tovenal_bench" of the test server, made by
# tools/gen_catalog unless it already holds RELEASES releases. BENCH_PG_CONNINFO points the
# bench at another database instead (it is filled only when it has no schema catalog).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
releases=${1:-1000000}
repeats=${2:-2}
: "${TOVENAL_TEST_WORK:?run under tests/with-services.sh: the connection string goes into its throwaway secret store}"
bin="$root/build/tovenal"
stmt_tool="$root/build/bench/catalog_statement"
[ -x "$bin" ] && [ -x "$stmt_tool" ] || { echo "build first: ninja -C build" >&2; exit 1; }

. "$root/bench/catalog_setup.sh"
bench_catalogue "$releases"

work=$(mktemp -d "$TOVENAL_TEST_WORK/catalog-bench.XXXXXX")
export XDG_DATA_HOME="$work/data"
mkdir -p "$XDG_DATA_HOME"

names=(broad medium narrow everything)
declare -A filter_of
filter_of[broad]=$(bench_filters year_start=1950 year_end=2030)
filter_of[medium]=$(bench_filters year_start=1970 year_end=1999 'genres=["Rock"]' 'formats_selected=["Vinyl"]')
filter_of[narrow]=$(bench_filters year_start=1950 year_end=2030 'genres=["Jazz"]' 'countries_selected=["Japan"]' \
  'formats_selected=["LP"]' have_min=50)
filter_of[everything]=$(bench_filters year_start=0 year_end=3000)

bench_save_dsn "$bin"

now() { date +%s.%N; }
# Each prints "SECONDS COUNT".
run_psql() {
  local t0 t1 n
  t0=$(now)
  n=$(psql -X -q -At "$conninfo" -f "$work/$1.sql" | wc -l)
  t1=$(now)
  echo "$(python3 -c "print($t1 - $t0)") $n"
}
run_tovenal() {
  local t0 t1 n
  python3 -c 'import json,sys; print(json.dumps({"id":1,"cmd":"start_catalog_search","args":{"filters":json.loads(sys.argv[1]),"userId":"bench"}}))' "${filter_of[$1]}" > "$work/$1.in"
  t0=$(now)
  # Keeps the last lines and notes when the first "item" arrived (first batch latency).
  /usr/bin/time -f "%M %U %S" -o "$work/$1.time" "$bin" --headless < "$work/$1.in" | python3 -c '
import collections, sys, time
t0 = float(sys.argv[1]); first = None; last = collections.deque(maxlen=3)
for line in sys.stdin.buffer:
    if first is None and b"\"event\":\"item\"" in line: first = time.time() - t0
    last.append(line)
sys.stdout.buffer.write(b"".join(last))
open(sys.argv[2], "w").write("%f" % (first if first is not None else -1))
' "$t0" "$work/$1.first" > "$work/$1.tail"
  t1=$(now)
  # The count comes from the final "done" event, which must say the search completed.
  n=$(python3 - "$work/$1.tail" <<'PY'
import json, sys
for line in open(sys.argv[1]):
    m = json.loads(line)
    if m.get("payload", {}).get("event") == "done":
        p = m["payload"]["payload"]
        print(p["found"] if p.get("reason") == "catalog_complete" else "failed:" + json.dumps(p))
PY
)
  read -r rss_kb cpu_u cpu_s < "$work/$1.time"
  echo "$(python3 -c "print($t1 - $t0)") $n $(cat "$work/$1.first") $rss_kb $(python3 -c "print($cpu_u + $cpu_s)")"
}

for name in "${names[@]}"; do
  "$stmt_tool" "${filter_of[$name]}" > "$work/$name.sql"
done
# Warm the server's and the system's caches once.
run_psql broad >/dev/null

echo "best of $repeats; ratio = tovenal's time to done / psql; CPU per row in microseconds"
printf '%-10s %8s %7s %8s %7s %6s %8s %7s\n' filter matches "psql s" "first s" "done s" ratio "RSS MiB" "us/row"
for name in "${names[@]}"; do
  best_p="" best_t="" best_f="" best_r="" best_c=""
  for ((i = 0; i < repeats; i++)); do
    read -r tp rows_p < <(run_psql "$name")
    read -r tt rows_t tf rss cpu < <(run_tovenal "$name")
    best_p=$(python3 -c "print(min($tp, ${best_p:-$tp}))")
    best_t=$(python3 -c "print(min($tt, ${best_t:-$tt}))")
    best_f=$(python3 -c "print(min($tf, ${best_f:-$tf}))")
    best_r=$(python3 -c "print(max($rss, ${best_r:-$rss}))")
    best_c=$(python3 -c "print(min($cpu, ${best_c:-$cpu}))")
    if [ "$rows_p" != "$rows_t" ]; then
      echo "$name: psql gave $rows_p rows, tovenal $rows_t" >&2
      exit 1
    fi
  done
  python3 -c "print('%-10s %8d %7.2f %8.2f %7.2f %6.2f %8.1f %7.2f' % ('$name', $rows_p, $best_p, $best_f, $best_t, $best_t / $best_p, $best_r / 1024, $best_c * 1e6 / max($rows_t, 1)))"
done

# A reader that takes 1 MB a second: the program's queue must stay bounded, so its memory stays
# flat while the search waits for the reader.
slow=${SLOW_SECONDS:-20}
mkfifo "$work/slow.out"
"$bin" --headless < "$work/everything.in" > "$work/slow.out" &
slow_pid=$!
python3 -c '
import os, sys, time
pid = int(sys.argv[2])
end = time.time() + float(sys.argv[1]); got = 0; peak = 0
while time.time() < end:
    got += len(os.read(0, 100000)); time.sleep(0.1)
    try: peak = max(peak, int([l for l in open("/proc/%d/status" % pid) if l.startswith("VmHWM")][0].split()[1]))
    except Exception: pass
print("slow reader: %.1f MB read in %s s, program peak RSS %.1f MiB" % (got / 1e6, sys.argv[1], peak / 1024))
os.kill(pid, 15)
' "$slow" "$slow_pid" < "$work/slow.out" || true
wait "$slow_pid" 2>/dev/null || true
rm -rf "$work"
