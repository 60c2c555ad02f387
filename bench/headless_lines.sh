#!/usr/bin/env bash
# Line-protocol throughput of the headless front end: N calls in, N replies out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-200000}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
python3 -c "
import sys
for i in range($n): sys.stdout.write('{\"id\":%d,\"cmd\":\"cancel_discogs_search\",\"args\":{\"searchId\":\"s-%d\"}}\n' % (i, i))
" > "$data/in"
start=$(date +%s.%N)
XDG_DATA_HOME="$data" "$root/build/tovenal" --headless < "$data/in" > "$data/out"
end=$(date +%s.%N)
lines=$(wc -l < "$data/out")
python3 -c "print('headless: %d replies in %.3f s = %.0f lines/s' % ($lines, $end-$start, $lines/($end-$start)))"
