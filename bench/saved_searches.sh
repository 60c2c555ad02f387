#!/usr/bin/env bash
# The saved searches page with many saved Bandcamp searches: the Bandcamp tab, a star and a
# delete, with 60 searches of 10 releases and with 60 of 1,000 to 3,000, in the real window.
#   bash tests/with-services.sh bench/saved_searches.sh [REPEATS]     (default 3)
# Each figure is the median time from the click to the page showing the outcome, and the
# longest gap between frames over the REPEATS, from the click to half a second after.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
repeats=${1:-3}
: "${DISPLAY:?run under tests/with-services.sh: the window needs its X display}"
bin=${TOVENAL_BENCH_BINARY:-$root/build/tovenal}  # another build to compare with
[ -x "$bin" ] || { echo "build first: ninja -C build" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/saved_searches.py" --tovenal "$bin" --repeats "$repeats" > "$work/result.json"
python3 - "$work/result.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
for name in ("small", "large"):
    v = r[name]
    print(f"60 searches, {v['releases']:>7} releases:", "; ".join(
        f"{k} {v[k]['median_ms']:6.0f} ms (frame gap {v[k]['max_gap_ms']:4.0f} ms)" for k in ("tab", "star", "delete")))
for k in ("tab", "star", "delete"):
    print(f"{k}: large against small {r['large'][k]['median_ms'] / max(r['small'][k]['median_ms'], 1):.2f} x")
PY
