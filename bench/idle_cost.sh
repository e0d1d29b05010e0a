#!/usr/bin/env bash
# Idle cost: the program with 16 simulated decks connected and nothing playing. Prints
# its CPU use over a minute (percent of one core), its resident memory and its threads.
#   bench/idle_cost.sh [seconds]     (build/ must hold spoolwise and spoolwise-decksim)
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_MEASURE=${1:-60}
APP=${APP:-build/app/spoolwise}
SIM=${SIM:-build/tools/decksim/spoolwise-decksim}
work=$(mktemp -d /tmp/spoolwise-idle.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

ips=()
for n in $(seq 1 16); do
  addr="127.0.2.$n"
  "$SIM" --address "$addr" --port 9993 --media-root "$work/deck$n" --create-samples >/dev/null 2>&1 &
  pids+=($!)
  ips+=("\"$addr\"")
done
printf '{"num_decks": 16, "deck_ips": [%s]}' "$(IFS=,; echo "${ips[*]}")" >"$work/.spoolwise_config.json"

if [ -z "${DISPLAY:-}" ]; then
  Xvfb :97 -screen 0 1920x1080x24 >/dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=:97
  sleep 1
fi
HOME="$work" "$APP" >"$work/app.log" 2>&1 &
app=$!
pids+=($app)

# Splash, then every deck connected.
for _ in $(seq 1 60); do
  n=$(curl -s -m 1 http://127.0.0.1:8089/status | grep -o '"connected": true' | wc -l || true)
  [ "$n" -eq 16 ] && break
  sleep 1
done
echo "decks connected: $n"
sleep 5

ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$app/stat"; }
start_cpu=$(cpu)
sleep "$SECONDS_TO_MEASURE"
end_cpu=$(cpu)
rss_kb=$(awk '/VmRSS/ {print $2}' "/proc/$app/status")
threads=$(ls "/proc/$app/task" | wc -l)
awk -v a="$start_cpu" -v b="$end_cpu" -v t="$ticks" -v s="$SECONDS_TO_MEASURE" -v r="$rss_kb" \
  -v n="$threads" 'BEGIN { printf "idle with 16 decks: CPU %.2f %% of one core over %d s, resident memory %.1f MB, %d threads\n", (b - a) / t / s * 100, s, r / 1024, n }'
