#!/usr/bin/env bash
# Memory over a long session: in one window, SEARCHES catalogue searches of ITEMS rows one after
# another (as bench/window_items.sh drives one), with the program's and the web process's RSS
# after each and their growth per search from the 2nd on; then one headless program that runs
# HEADLESS_SEARCHES such searches and SECRET_READS reads of the secret store, with the growth of
# its anonymous memory.
#   bash tests/with-services.sh bench/long_session.sh [SEARCHES] [ITEMS] [SECRET_READS]
#   (default 6, 20000, 2500; SEARCHES 0 leaves the window out)
# The catalogue is the one bench/window_items.sh uses (bench/catalog_setup.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
searches=${1:-6}
items=${2:-20000}
reads=${3:-2500}
headless_searches=${HEADLESS_SEARCHES:-4}
: "${TOVENAL_TEST_WORK:?run under tests/with-services.sh: the connection string goes into its throwaway secret store}"
: "${DISPLAY:?run under tests/with-services.sh: the window needs its X display}"
bin=${TOVENAL_BENCH_BINARY:-$root/build/tovenal}  # another build to compare with
[ -x "$bin" ] || { echo "build first: ninja -C build" >&2; exit 1; }

. "$root/bench/catalog_setup.sh"
bench_catalogue $((items * 2)) at-least

work=$(mktemp -d "$TOVENAL_TEST_WORK/long-session.XXXXXX")
trap 'rm -rf "$work"' EXIT
bench_save_dsn "$bin"

filters=$(bench_filters year_start=1950 year_end=2030 type_selected='"release"' tope_resultados="$items")
call=$(python3 -c 'import json,sys; print(json.dumps({"cmd":"start_catalog_search","args":{"filters":json.loads(sys.argv[1]),"userId":"bench"}}))' "$filters")
form='{"year_start":"1950","year_end":"2030","tope_resultados":"'"$items"'"}'

echo "$searches searches of $items rows in one window; $headless_searches searches and $reads secret reads headless"
python3 "$root/bench/long_session.py" --tovenal "$bin" --searches "$searches" --items "$items" --filters "$form" \
  --search-call "$call" --headless-searches "$headless_searches" --secret-reads "$reads" \
  --log "$work/webdriver.log" > "$work/result.json" || { tail -50 "$work/webdriver.log" >&2; exit 1; }
python3 - "$work/result.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
w, h = r["window"], r["headless"]
if w:
    print(f"{'window, before the first search:':<44} program {w['before_mib']['program']:6.0f} MiB, web process {w['before_mib']['web_process']:6.0f} MiB")
    for i, (p, v) in enumerate(zip(w["program_rss_mib"], w["web_process_rss_mib"]), 1):
        print(f"{f'window, after search {i}:':<44} program {p:6.0f} MiB, web process {v:6.0f} MiB")
    print(f"{'window, growth per search from the 2nd on:':<44} program {w['program_slope_mib']:6.2f} MiB, web process {w['web_process_slope_mib']:6.2f} MiB")
print(f"{'headless, anonymous memory after each search:':<44} " + ", ".join(f"{k / 1024:.1f}" for k in h["anon_kib_after_search"]) + " MiB")
print(f"{'headless, growth per search from the 2nd on:':<44} {h['search_slope_kib']:8.0f} KiB")
print(f"{'headless, growth over ' + str(h['secret_reads']) + ' secret reads:':<44} {h['reads_growth_kib']:8.0f} KiB ({h['reads_slope_kib_per_1000']:.0f} KiB per 1000)")
PY
