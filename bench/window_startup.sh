#!/usr/bin/env bash
# Start-up of the window: time from exec to the first painted frame after the page loaded, and
# resident memory once loaded (the program and its web-view processes together).
#   bench/window_startup.sh [BINARY] [RUNS]     (default build/tovenal, 5 runs)
# Needs an X display; without one it starts itself again under xvfb-run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-$root/build/tovenal}
runs=${2:-5}
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$bin" "$runs"
fi
work=$(mktemp -d /tmp/tovenal-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache"
mkdir -p "$HOME"

# Resident and proportional memory of a process and all its descendants, in KiB.
tree_memory() {
  local pids=("$1") all=() i=0
  while [ $i -lt ${#pids[@]} ]; do
    all+=("${pids[$i]}")
    for c in $(cat /proc/"${pids[$i]}"/task/*/children 2>/dev/null); do pids+=("$c"); done
    i=$((i + 1))
  done
  local rss=0 pss=0
  for p in "${all[@]}"; do
    r=$(awk '/^VmRSS:/ {print $2}' /proc/"$p"/status 2>/dev/null || echo 0)
    s=$(awk '/^Pss:/ {print $2}' /proc/"$p"/smaps_rollup 2>/dev/null || echo 0)
    rss=$((rss + ${r:-0})); pss=$((pss + ${s:-0}))
  done
  echo "$rss $pss ${#all[@]}"
}

echo "binary: $bin"
results=()
for run in $(seq 1 "$runs"); do
  log="$work/run$run.err"
  start=$(date +%s%3N)
  TOVENAL_TRACE_STARTUP=1 "$bin" </dev/null >/dev/null 2>"$log" &
  pid=$!
  painted=""
  for _ in $(seq 1 300); do
    painted=$(sed -n 's/^tovenal: first paint at \([0-9]*\) ms$/\1/p' "$log" | head -1)
    [ -n "$painted" ] && break
    sleep 0.1
  done
  if [ -z "$painted" ]; then
    echo "run $run: no first paint within 30 s" >&2
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    exit 1
  fi
  sleep 1  # let the page settle before reading memory
  read -r main_rss _ < <(awk '/^VmRSS:/ {print $2, "kB"}' /proc/"$pid"/status)
  read -r rss pss procs < <(tree_memory "$pid")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  ms=$((painted - start))
  results+=("$ms")
  printf 'run %d: first paint %d ms; RSS main %d MiB, with %d web-view processes %d MiB (PSS %d MiB)\n' \
    "$run" "$ms" $((main_rss / 1024)) $((procs - 1)) $((rss / 1024)) $((pss / 1024))
done
sorted=$(printf '%s\n' "${results[@]}" | sort -n)
printf 'first paint: median %s ms, min %s ms, max %s ms over %d runs\n' \
  "$(echo "$sorted" | sed -n "$(((runs + 1) / 2))p")" "$(echo "$sorted" | head -1)" "$(echo "$sorted" | tail -1)" "$runs"
