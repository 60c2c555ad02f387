#!/usr/bin/env bash
# Streams every match of four filters (near-everything, about 3%, about 0.4%, a few dozen
# matches), each in the three orders, through `tovenal --headless` and times it against psql
# running the single statement once, on the same synthetic catalogue shaped as a real one
# (tools/gen_catalog --skewed): time to the first "item" and to "done" from the moment the
# search is asked of a program that has started (bench/catalog_run.py), the program's peak RSS
# and the search's CPU time per row, as medians of REPEATS runs, psql and the program in turn. Then
# the peak RSS of a near-everything stream read at 1 MB/s for SLOW_SECONDS (20; 0: none) seconds.
#   bash tests/with-services.sh bench/catalog_bench.sh [RELEASES] [REPEATS]
# CASES picks some of them ("narrow" or "narrow:year", blank-separated; orders: default, year,
# added); PSQL=0 leaves psql out (its near-everything statement takes minutes at 5M);
# TOVENAL_BIN runs another build of the program; BASE_BIN runs one more build beside it, in turn
# after the same psql run, for before/after pairs on a busy machine.
# The catalogue goes into a database "tovenal_bench_skewed" of the test server, made by
# tools/gen_catalog unless it already holds RELEASES releases. BENCH_PG_CONNINFO points the
# bench at another database instead (it is filled only when it has no schema catalog).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
releases=${1:-1000000}
repeats=${2:-3}
use_psql=${PSQL:-1}
: "${TOVENAL_TEST_WORK:?run under tests/with-services.sh: the connection string goes into its throwaway secret store}"
bin=${TOVENAL_BIN:-$root/build/tovenal}
stmt_tool="$root/build/bench/catalog_statement"
[ -x "$bin" ] && [ -x "$stmt_tool" ] || { echo "build first: ninja -C build" >&2; exit 1; }

. "$root/bench/catalog_setup.sh"
bench_catalogue "$releases" skewed

work=$(mktemp -d "$TOVENAL_TEST_WORK/catalog-bench.XXXXXX")
export XDG_DATA_HOME="$work/data"
mkdir -p "$XDG_DATA_HOME"

names=(everything decade narrow dozen)
sorts=(default year added)
declare -A filter_of
filter_of[everything]="year_start=1950 year_end=2030"
filter_of[decade]="year_start=1970 year_end=1979 genres=[\"Rock\"]"
filter_of[narrow]="year_start=1980 year_end=1989 genres=[\"Rock\"] styles=[\"Punk\"] formats_selected=[\"Vinyl\"]"
filter_of[dozen]="year_start=1960 year_end=1979 genres=[\"Jazz\"] styles=[\"Fusion\"] countries_selected=[\"US\",\"Japan\"] formats_selected=[\"LP\"] have_min=10 exclude_various=true exclude_no_photo=true solo_en_venta=true youtube_status=\"Si\" exclude_white_label=true"
cases=()
for name in "${names[@]}"; do
  for sort in "${sorts[@]}"; do
    case " ${CASES:-$name} " in *" $name "*|*" $name:$sort "*) cases+=("$name:$sort");; esac
  done
done
declare -A json_of
for c in "${cases[@]}"; do
  name=${c%%:*} sort=${c#*:}
  # shellcheck disable=SC2086  # the filter's words (without blanks) are its fields
  json_of[$c]=$(bench_filters ${filter_of[$name]} "sort_by=\"${sort/default/}\"")
done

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
# Prints "SECONDS COUNT FIRST_SECONDS PEAK_RSS_KB CPU_SECONDS STARTUP_SECONDS": the times from
# the moment the search command is written, after a warm-up command was answered (what a user
# of a running program waits), the CPU of the search alone.
run_tovenal() {
  python3 "$root/bench/catalog_run.py" "$2" "$(cat "$work/$1.in")" > "$work/$1.run"
  python3 - "$work/$1.run" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
rows = r["rows"] if r["reason"] == "catalog_complete" else "failed:" + r["reason"]
print(r["done_s"], rows, r["first_s"], r["rss_kb"], r["search_cpu_s"], r["startup_s"])
PY
}

for c in "${cases[@]}"; do
  "$stmt_tool" "${json_of[$c]}" > "$work/$c.sql"
  python3 -c 'import json,sys; print(json.dumps({"id":1,"cmd":"start_catalog_search","args":{"filters":json.loads(sys.argv[1]),"userId":"bench"}}))' "${json_of[$c]}" > "$work/$c.in"
done
# Warm the server's and the system's caches once.
run_psql "${cases[0]}" >/dev/null

builds=("$bin")
[ -z "${BASE_BIN:-}" ] || builds=("$BASE_BIN" "$bin")
echo "medians of $repeats, psql and tovenal in turn; ratio = tovenal's time to done / psql's, pair by pair;"
echo "first and done timed from the search command, after a warm-up command was answered (start s:"
echo "the program's start-up to that answer); CPU per row of the search in microseconds; RSS the largest"
[ -z "${BASE_BIN:-}" ] || echo "build: base = BASE_BIN ($BASE_BIN), new = $bin, run in turn after the same psql run"
printf '%-10s %-7s %-5s %8s %7s %7s %8s %7s %6s %8s %7s\n' filter order build matches "psql s" "start s" "first s" "done s" ratio "RSS MiB" "us/row"
for c in "${cases[@]}"; do
  for ((b = 0; b < ${#builds[@]}; b++)); do : > "$work/runs.$b"; done
  for ((i = 0; i < repeats; i++)); do
    tp=-1 rows_p=-
    [ "$use_psql" = 0 ] || read -r tp rows_p < <(run_psql "$c")
    for ((b = 0; b < ${#builds[@]}; b++)); do
      read -r tt rows_t tf rss cpu tstart < <(run_tovenal "$c" "${builds[$b]}")
      if [ "$use_psql" != 0 ] && [ "$rows_p" != "$rows_t" ]; then
        echo "$c: psql gave $rows_p rows, ${builds[$b]} $rows_t" >&2
        exit 1
      fi
      echo "$tp $tt $tf $rss $cpu $rows_t $tstart" >> "$work/runs.$b"
    done
  done
  for ((b = 0; b < ${#builds[@]}; b++)); do
    label=new
    [ "${#builds[@]}" = 1 ] || [ "$b" = 1 ] || label=base
    python3 - "$c" "$work/runs.$b" "$label" <<'PY'
import statistics as st, sys
name, order = sys.argv[1].split(":")
runs = [list(map(float, l.split())) for l in open(sys.argv[2])]
col = lambda i: [r[i] for r in runs]
rows = int(runs[0][5])
psql = st.median(col(0)) if runs[0][0] >= 0 else float("nan")
ratio = st.median([r[1] / r[0] for r in runs]) if runs[0][0] >= 0 else float("nan")
print("%-10s %-7s %-5s %8d %7.2f %7.2f %8.2f %7.2f %6.2f %8.1f %7.2f" % (
    name, order, sys.argv[3], rows, psql, st.median(col(6)), st.median(col(2)), st.median(col(1)), ratio,
    max(col(3)) / 1024, st.median(col(4)) * 1e6 / max(rows, 1)), flush=True)
PY
  done
done

# A reader that takes 1 MB a second: the program's queue must stay bounded, so its memory stays
# flat while the search waits for the reader.
slow=${SLOW_SECONDS:-20}
if [ "$slow" != 0 ]; then
mkfifo "$work/slow.out"
python3 -c 'import json,sys; print(json.dumps({"id":1,"cmd":"start_catalog_search","args":{"filters":json.loads(sys.argv[1]),"userId":"bench"}}))' \
  "$(bench_filters ${filter_of[everything]})" > "$work/slow.in"
"$bin" --headless < "$work/slow.in" > "$work/slow.out" &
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
fi
rm -rf "$work"
