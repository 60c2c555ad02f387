#!/usr/bin/env bash
# Streams every match of three filters (broad, medium, narrow) through `tovenal --headless`
# (one streamed statement, batches of 250, an item and a status event per row) and times it
# against psql running the same statement once without batches, on the same synthetic catalogue.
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

if [ -n "${BENCH_PG_CONNINFO:-}" ]; then
  conninfo=$BENCH_PG_CONNINFO
  replace=()
else
  base="host=127.0.0.1 port=$TOVENAL_TEST_PG_PORT user=postgres sslmode=disable"
  psql -X -q "$base dbname=postgres" -c "CREATE DATABASE tovenal_bench" >/dev/null 2>&1 || true
  conninfo="$base dbname=tovenal_bench"
  replace=(--replace)
fi
count=$(psql -X -At "$conninfo" -c "SELECT count(*) FROM catalog.releases" 2>/dev/null || echo 0)
if [ "$count" != "$releases" ]; then
  echo "generating a catalogue of $releases releases..."
  "$root/tools/gen_catalog/gen_catalog.sh" "${replace[@]}" "$conninfo" "$releases"
fi

work=$(mktemp -d "$TOVENAL_TEST_WORK/catalog-bench.XXXXXX")
export XDG_DATA_HOME="$work/data"
mkdir -p "$XDG_DATA_HOME"

filters() {  # JSON of a whole filter set; arguments are key=JSON overrides
  python3 - "$@" <<'PY'
import json, sys
f = {"year_start": 0, "year_end": 0, "have_min": 0, "have_max": 0, "want_min": 0, "want_max": 0,
     "max_versions": 0, "countries_selected": [], "exclude_countries": [], "formats_selected": [],
     "type_selected": "", "genres": [], "styles": [], "exclude_styles": [], "strict_genre": False,
     "strict_style": False, "sin_anyo": False, "solo_en_venta": False, "solo_sold_out": False,
     "precio_minimo": 0.0, "precio_maximo": 0.0, "max_copias_venta": 0, "tope_resultados": 0,
     "youtube_status": "", "new_releases_only": False, "not_on_label_only": False,
     "exclude_various": False, "exclude_white_label": False, "exclude_no_photo": False,
     "rating_min": 0.0, "rating_max": 0.0, "sort_by": ""}
for a in sys.argv[1:]:
    k, v = a.split("=", 1)
    f[k] = json.loads(v)
print(json.dumps(f, separators=(",", ":")))
PY
}

names=(broad medium narrow)
declare -A filter_of
filter_of[broad]=$(filters year_start=1950 year_end=2030)
filter_of[medium]=$(filters year_start=1970 year_end=1999 'genres=["Rock"]' 'formats_selected=["Vinyl"]')
filter_of[narrow]=$(filters year_start=1950 year_end=2030 'genres=["Jazz"]' 'countries_selected=["Japan"]' \
  'formats_selected=["LP"]' have_min=50)

save=$(python3 -c 'import json,sys; print(json.dumps({"id":0,"cmd":"save_catalog_dsn","args":{"dsn":sys.argv[1]}}))' "$conninfo")
reply=$(printf '%s\n' "$save" | "$bin" --headless)
[ "$reply" = '{"id":0,"ok":null}' ] || { echo "could not save the connection string: $reply" >&2; exit 1; }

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
  "$bin" --headless < "$work/$1.in" | python3 -c '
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
  echo "$(python3 -c "print($t1 - $t0)") $n $(cat "$work/$1.first")"
}

for name in "${names[@]}"; do
  "$stmt_tool" "${filter_of[$name]}" > "$work/$name.sql"
done
# Warm the server's and the system's caches once.
run_psql broad >/dev/null

echo "best of $repeats; ratio = tovenal / psql"
printf '%-7s %9s %11s %11s %7s %9s\n' filter matches "psql s" "tovenal s" ratio "first s"
for name in "${names[@]}"; do
  best_p="" best_t="" best_f=""
  for ((i = 0; i < repeats; i++)); do
    read -r tp rows_p < <(run_psql "$name")
    read -r tt rows_t tf < <(run_tovenal "$name")
    best_p=$(python3 -c "print(min($tp, ${best_p:-$tp}))")
    best_t=$(python3 -c "print(min($tt, ${best_t:-$tt}))")
    best_f=$(python3 -c "print(min($tf, ${best_f:-$tf}))")
    if [ "$rows_p" != "$rows_t" ]; then
      echo "$name: psql gave $rows_p rows, tovenal $rows_t" >&2
      exit 1
    fi
  done
  python3 -c "print('%-7s %9d %11.2f %11.2f %7.2f %9.2f' % ('$name', $rows_p, $best_p, $best_t, $best_t / $best_p, $best_f))"
done
rm -rf "$work"
