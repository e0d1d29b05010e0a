#!/usr/bin/env bash
# The HTTP control API under load, beside a Python http.server reference and a minimal C++
# loop serving the same /status answer (and, for /decks, the same /decks answer). Builds what it needs, starts the three servers on
# loopback, and per repeat runs against each: wrk and http_paced's closed loop (1 and 8
# connections) and http_paced at a fixed 200 req/s. /stop comes last: every /stop queues
# work on the UI thread (a flood is refused once 64 actions wait), so the application is
# stopped by a signal after it. Between them, 100 /events clients read the feed of the 16
# playing decks: events delivered, the application's CPU and its UI thread meanwhile.
# Then the CPU each server spends per /status at dashboard rates (CPU_RATES, a fresh
# connection per request): its CPU time over the load, less what it spends idle as long.
# Prints the medians; stops every process it started.
#
#   scripts/bench-api.sh            RUNS=3 DURATION=10 RATE=200 BUILD=build-bench KEEP=1
#                                   SSE_CLIENTS=100 SKIP_STOP=1 (no /stop figures)
#                                   CPU_RATES="10 50 200" ONLY_CPU=1 (only the CPU figures)
#                                   SKIP_BUILD=1 (use the programs already in BUILD/bench)
#                                   STOPPED=1 (decks connected but standing: the program idles
#                                   low, so the CPU figures stand out from its idle noise)
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
RUNS=${RUNS:-3}
DURATION=${DURATION:-10}
RATE=${RATE:-200}
PY=/usr/bin/python3
# How long to wait for the UI thread to catch up before a figure is taken.
DRAIN_LIMIT=60

for tool in wrk curl; do
  if ! command -v "$tool" >/dev/null; then
    apt-get install -y "$tool" >/dev/null
  fi
done

if [ -z "${SKIP_BUILD:-}" ]; then
  if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSPOOLWISE_BUILD_TESTS=OFF >/dev/null
  fi
  ninja -C "$BUILD" -j2 api_bench minimal_http http_paced sse_clients >/dev/null
fi

WORK=$(mktemp -d /tmp/spoolwise-bench-api.XXXXXX)
RESULTS="$WORK/results"
mkdir -p "$RESULTS"
declare -A PIDS FDS PORTS

# Ends one server: its stdin closes, then SIGTERM, then SIGKILL, each by its process id.
stop() {
  local name=$1 pid=${PIDS[$1]}
  if [ -n "${FDS[$name]:-}" ]; then
    eval "exec ${FDS[$name]}>&-"
    unset "FDS[$name]"
  fi
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  unset "PIDS[$name]"
}

cleanup() {
  set +e
  for name in "${!PIDS[@]}"; do stop "$name"; done
  if [ -n "${KEEP:-}" ]; then
    echo "raw outputs kept in $WORK"
  else
    rm -rf "$WORK"
  fi
}
trap cleanup EXIT INT TERM

# start NAME COMMAND...: runs the server with a pipe as stdin and waits for its "port N".
start() {
  local name=$1
  shift
  mkfifo "$WORK/$name.in"
  # The other servers' stdin pipes stay out of this one, or closing them would not end them.
  (
    for fd in "${FDS[@]}"; do eval "exec $fd>&-"; done
    exec "$@"
  ) <"$WORK/$name.in" >"$WORK/$name.out" 2>"$WORK/$name.err" &
  PIDS[$name]=$!
  local fd
  exec {fd}>"$WORK/$name.in"
  FDS[$name]=$fd
  for _ in $(seq 900); do
    if grep -q '^port ' "$WORK/$name.out"; then
      PORTS[$name]=$(sed -n 's/^port //p' "$WORK/$name.out" | head -1)
      return 0
    fi
    kill -0 "${PIDS[$name]}" 2>/dev/null || break
    sleep 0.1
  done
  echo "$name did not start:" >&2
  cat "$WORK/$name.out" "$WORK/$name.err" >&2
  exit 1
}

# mark NAME: ends a phase of the application. Its answer comes once the UI thread has
# worked off what was queued before, so waiting for it is also waiting for the backlog.
mark() {
  local name=$1 t0
  t0=$(date +%s.%N)
  echo "$name" >&"${FDS[app]}"
  for _ in $(seq $((DRAIN_LIMIT * 10))); do
    grep -q "^phase $name:" "$WORK/app.out" && break
    sleep 0.1
  done
  local line
  line=$(grep "^phase $name:" "$WORK/app.out" || echo "phase $name: no answer within $DRAIN_LIMIT s")
  echo "$line; answered after $(awk "BEGIN { printf \"%.2f\", $(date +%s.%N) - $t0 }") s" >"$RESULTS/$name.phase"
}

# Every server is bounded by time as well, in case this script dies without cleaning up.
LIMIT=$((RUNS * (25 * DURATION + 120) + 300))
start app "$BUILD/bench/api_bench" --seconds "$LIMIT" --save-answer "$WORK/status.answer" ${STOPPED:+--stopped}
start python "$PY" "$ROOT/bench/http_reference.py" --answer "$WORK/status.answer" --seconds "$LIMIT"
start minimal "$BUILD/bench/minimal_http" --answer "$WORK/status.answer" --seconds "$LIMIT"
# /decks is compared with references serving its own answer: it is larger than /status.
curl -s -i --http1.0 "http://127.0.0.1:${PORTS[app]}/decks" >"$WORK/decks.answer"
start pydecks "$PY" "$ROOT/bench/http_reference.py" --answer "$WORK/decks.answer" --seconds "$LIMIT"
start minidecks "$BUILD/bench/minimal_http" --answer "$WORK/decks.answer" --seconds "$LIMIT"
grep -v '^port\|^saved' "$WORK/app.out"
echo "/decks answer: $(wc -c <"$WORK/decks.answer") bytes"
echo "/status answer: $(wc -c <"$WORK/status.answer") bytes; ports: app ${PORTS[app]}, python ${PORTS[python]}, minimal ${PORTS[minimal]}"

url() { echo "http://127.0.0.1:${PORTS[$1]}$2"; }
# measure SERVER PATH TEST KIND [C]: one figure. wrk is the usual tool; http_paced's closed
# loop ends each answer at the close, which wrk does not (see http_paced.cpp).
measure() {
  local server=$1 path=$2 test=$3 kind=$4 c=${5:-} name
  if [ "$kind" = paced ]; then name="$server.$test-paced.rep$rep"; else name="$server.$test-c$c.rep$rep"; fi
  if [ "$server" = app ] && [ "$test" != stop ]; then mark "pre-$name-$kind"; fi
  case $kind in
    wrk) wrk -t1 -c"$c" -d"${DURATION}s" --timeout 2s --latency "$(url "$server" "$path")" >"$RESULTS/$name.wrk" ;;
    closed) "$BUILD/bench/http_paced" --port "${PORTS[$server]}" --path "$path" --closed "$c" --seconds "$DURATION" >"$RESULTS/$name.closed" ;;
    paced) "$BUILD/bench/http_paced" --port "${PORTS[$server]}" --path "$path" --rate "$RATE" --seconds "$DURATION" >"$RESULTS/$name.paced" ;;
  esac
  if [ "$server" = app ] && [ "$test" != stop ]; then mark "$name-$kind"; fi
}

# The CPU time of every thread of a process so far, in nanoseconds.
cpu_ns() {
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }'
}
now_ns() { date +%s%N; }

# cpu_per_request SERVER RATE: DURATION seconds idle, then DURATION seconds of /status at RATE
# requests a second; writes both spans' CPU and length and the requests answered.
cpu_per_request() {
  local server=$1 rate=$2 name="$1.cpu-rate$2.rep$rep" c0 c1 c2 c3 t0 t1 t2 t3
  if [ "$server" = app ]; then mark "pre-$name"; fi
  t0=$(now_ns); c0=$(cpu_ns "${PIDS[$server]}")
  sleep "$DURATION"
  t1=$(now_ns); c1=$(cpu_ns "${PIDS[$server]}")
  t2=$(now_ns); c2=$(cpu_ns "${PIDS[$server]}")
  "$BUILD/bench/http_paced" --port "${PORTS[$server]}" --path /status --rate "$rate" --seconds "$DURATION" >"$RESULTS/$name.paced"
  t3=$(now_ns); c3=$(cpu_ns "${PIDS[$server]}")
  echo "cpu: idle $((c1 - c0)) ns in $((t1 - t0)) ns, loaded $((c3 - c2)) ns in $((t3 - t2)) ns" >>"$RESULTS/$name.paced"
  if [ "$server" = app ]; then mark "$name"; fi
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for rep in $(seq "$RUNS"); do
  echo "repeat $rep of $RUNS ($(date +%T), load $(cut -d' ' -f1 /proc/loadavg))"
  for rate in ${CPU_RATES:-10 50 200}; do
    for server in app minimal; do
      cpu_per_request "$server" "$rate"
    done
  done
  [ -n "${ONLY_CPU:-}" ] && continue
  # Servers take turns within each figure, so a burst of load elsewhere spreads over all.
  for c in 1 8; do
    for kind in wrk closed; do
      for server in app python minimal; do
        measure "$server" /status status "$kind" "$c"
      done
      for server in app pydecks minidecks; do
        measure "$server" /decks decks "$kind" "$c"
      done
    done
    # A path the API does not know: its answer needs no UI thread, which isolates the cost
    # of the round trip that /status makes to it.
    measure app /unknown unknown closed "$c"
  done
  for server in app python minimal; do
    measure "$server" /status status paced
  done
  for server in app pydecks minidecks; do
    measure "$server" /decks decks paced
  done
  # The feed: SSE_CLIENTS streams for DURATION seconds while the decks play; the app's CPU
  # (user + system, one core = 100 %) over the same span.
  name="app.events.rep$rep"
  mark "pre-$name-sse"
  ticks0=$(awk '{ print $14 + $15 }' "/proc/${PIDS[app]}/stat")
  t0=$(date +%s.%N)
  "$BUILD/bench/sse_clients" --port "${PORTS[app]}" --clients "${SSE_CLIENTS:-100}" --seconds "$DURATION" >"$RESULTS/$name.sse"
  ticks1=$(awk '{ print $14 + $15 }' "/proc/${PIDS[app]}/stat")
  awk -v d="$ticks1" -v s="$ticks0" -v hz="$(getconf CLK_TCK)" -v t="$(awk "BEGIN { print $(date +%s.%N) - $t0 }")" \
    'BEGIN { printf "cpu: %.1f %%\n", 100 * (d - s) / hz / t }' >>"$RESULTS/$name.sse"
  mark "$name-sse"
done

# /stop: the answer is sent before the UI thread has acted, so the HTTP figures are taken
# while the actions pile up; the count of those run, at the end, gives the backlog.
mark before-stop
for rep in $(seq "$([ -n "${SKIP_STOP:-}${ONLY_CPU:-}" ] && echo 0 || echo "$RUNS")"); do
  echo "/stop repeat $rep of $RUNS ($(date +%T), load $(cut -d' ' -f1 /proc/loadavg))"
  measure app '/stop?deck=1' stop paced
  for c in 1 8; do
    for kind in wrk closed; do
      measure app '/stop?deck=1' stop "$kind" "$c"
    done
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

stop python
stop minimal
stop pydecks
stop minidecks
# The UI thread is far behind after /stop; SIGTERM makes the program report and end.
kill -TERM "${PIDS[app]}"
stop app
grep -h '^terminated\|^event loop' "$WORK/app.out" >"$RESULTS/app.end" || true
echo
"$PY" "$ROOT/bench/api_report.py" "$RESULTS" "$WORK/app.out"
