#!/usr/bin/env bash
# A long session on the saved searches page: 100 saved Discogs searches (ten of 1,000 to 5,000
# rows, one of 40,000), ROUNDS rounds of the saved page, "Ver", a scroll, a sort by year, the star
# of another search with the detail open, the close and another page, in the real window.
#   bash tests/with-services.sh bench/saved_session.sh [ROUNDS]     (default 30)
# Prints the web process's RSS over the rounds, then the same rounds without the sort, and for
# each step the median time from the click to the page showing the outcome and the longest gap
# between frames, for the 40,000 search and for the others.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-30}
: "${DISPLAY:?run under tests/with-services.sh: the window needs its X display}"
bin=${TOVENAL_BENCH_BINARY:-$root/build/tovenal}  # another build to compare with
[ -x "$bin" ] || { echo "build first: ninja -C build" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/saved_session.py" --tovenal "$bin" --rounds "$rounds" > "$work/sorted.json"
python3 "$root/bench/saved_session.py" --tovenal "$bin" --rounds "$rounds" --no-sort > "$work/plain.json"
python3 - "$work/sorted.json" "$work/plain.json" <<'PY'
import json, statistics, sys
for path in sys.argv[1:]:
    r = json.load(open(path))
    rss = [x["web_process_rss_mib"] for x in r["rounds"]]
    name = "sorted" if r["sorted"] else "without sorting"
    print(f"{name}: web process {r['web_process_rss_at_start_mib']:.0f} MiB at the start, after the rounds "
          f"min {min(rss):.0f}, max {max(rss):.0f}, last {rss[-1]:.0f} MiB")
    print("  " + " ".join(f"{v:.0f}" for v in rss))
    for label, pick in (("40,000 rows", lambda x: x["rows"] == 40000), ("1,000-5,000 rows", lambda x: x["rows"] < 40000)):
        chosen = [x["steps"] for x in r["rounds"] if pick(x)]
        if not chosen:
            continue
        print(f"  {label}: " + "; ".join(
            f"{k[4:] if k.startswith('the ') else k} {statistics.median(c[k]['ms'] for c in chosen):5.0f} ms "
            f"(frame gap {max(c[k]['gap'] for c in chosen):4.0f} ms)" for k in chosen[0]))
PY
