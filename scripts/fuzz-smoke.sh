#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang and runs each for a bounded time, starting
# from the committed seeds in fuzz/corpus/. Fails on any crash, sanitizer report, leak or
# hang, and keeps the input that caused it.
#   scripts/fuzz-smoke.sh                           every target, 60 s each
#   FUZZ_SECONDS=600 scripts/fuzz-smoke.sh          a longer run
#   FUZZ_TARGETS="fuzz_http fuzz_config" scripts/fuzz-smoke.sh
# Other knobs: BUILD_DIR (build-fuzz), FUZZ_JOBS (build jobs, 2), FUZZ_TIMEOUT (seconds one
# input may take, 10), FUZZ_CXX (the clang++ to use).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build-fuzz}
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
FUZZ_JOBS=${FUZZ_JOBS:-2}
FUZZ_TIMEOUT=${FUZZ_TIMEOUT:-10}
ALL_TARGETS="fuzz_reply fuzz_notifications fuzz_http fuzz_config fuzz_timecode"
read -r -a targets <<< "${FUZZ_TARGETS:-$ALL_TARGETS}"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "fuzz-smoke: needs root or sudo to run: $*" >&2
    return 1
  fi
}

# The project's own build dependencies (Qt, Poco, JSON, cmake, ninja); installs only what is missing.
scripts/install-deps.sh

pick_cxx() {
  if [ -n "${FUZZ_CXX:-}" ]; then
    echo "$FUZZ_CXX"
  elif command -v clang++-14 >/dev/null 2>&1; then
    echo clang++-14
  else
    echo clang++
  fi
}

# Can this clang link a libFuzzer program with the sanitizers? (Needs the compiler-rt package.)
can_build_fuzzer() {
  local cxx probe
  cxx=$(pick_cxx)
  command -v "$cxx" >/dev/null 2>&1 || return 1
  probe=$(mktemp -d)
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' > "$probe/p.cpp"
  "$cxx" -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1
  local ok=$?
  rm -rf "$probe"
  return $ok
}

if ! can_build_fuzzer; then
  echo "fuzz-smoke: installing clang 14 and its sanitizer and libFuzzer runtime"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    clang-14 libclang-rt-14-dev llvm-14 >/dev/null
  can_build_fuzzer || { echo "fuzz-smoke: $(pick_cxx) still cannot build a fuzzer" >&2; exit 1; }
fi
CXX_BIN=$(command -v "$(pick_cxx)")
# Reports name files and lines only with a symbolizer of the same LLVM.
for s in "$(dirname "$CXX_BIN")/llvm-symbolizer" /usr/lib/llvm-14/bin/llvm-symbolizer "$(command -v llvm-symbolizer || true)"; do
  if [ -n "$s" ] && [ -x "$s" ]; then
    export ASAN_SYMBOLIZER_PATH="$s"
    break
  fi
done

# A build dir made with another compiler would drop these options when cmake resets its cache.
if [ -f "$BUILD_DIR/CMakeCache.txt" ] && ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$CXX_BIN" "$BUILD_DIR/CMakeCache.txt"; then
  rm -rf "$BUILD_DIR/CMakeCache.txt" "$BUILD_DIR/CMakeFiles"
fi
echo "== fuzz: configure $BUILD_DIR with $CXX_BIN"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$CXX_BIN" \
  -DSPOOLWISE_FUZZ=ON -DSPOOLWISE_BUILD_UI=OFF -DSPOOLWISE_BUILD_TESTS=OFF -DSPOOLWISE_BUILD_BENCH=OFF >/dev/null
echo "== fuzz: build ${targets[*]}"
nice cmake --build "$BUILD_DIR" -j "$FUZZ_JOBS" --target "${targets[@]}"

# Leaks fail the run; the sanitizers stop at the first report so libFuzzer keeps the input.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/lsan.supp:print_suppressions=0"

WORK="$BUILD_DIR/fuzz-work"
summary=()
passed=0
failed=0
for t in "${targets[@]}"; do
  seeds="fuzz/corpus/$t"
  corpus="$WORK/corpus/$t"   # what the run finds; the committed seeds stay as they are
  artifacts="$WORK/artifacts/$t"
  log="$WORK/$t.log"
  mkdir -p "$corpus" "$artifacts"
  rm -f "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* "$artifacts"/oom-* "$artifacts"/slow-unit-*
  dict=()
  [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")

  echo "== fuzz: $t for ${FUZZ_SECONDS}s"
  rc=0
  nice "$BUILD_DIR/fuzz/$t" -max_total_time="$FUZZ_SECONDS" -timeout="$FUZZ_TIMEOUT" -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "${dict[@]}" "$corpus" "$seeds" >"$log" 2>&1 || rc=$?

  found=$(find "$artifacts" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | head -n 1)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  progress=$(grep -E '^#[0-9]+' "$log" | grep -E ' cov: ' | tail -n 1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<< "$progress")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<< "$progress")
  corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<< "$progress")
  [ -n "$execs" ] || execs=$(sed -n 's/^#\([0-9]*\).*/\1/p' <<< "$progress")

  if [ "$rc" -eq 0 ] && [ -z "$found" ]; then
    status="ok"
    passed=$((passed + 1))
  else
    status="FAILED (exit $rc${found:+, input kept in $found})"
    failed=$((failed + 1))
    # The first report, which names the fault; the log has the rest.
    first=$(grep -n -m1 -E 'runtime error:|==ERROR:|ERROR: libFuzzer|invariant broken' "$log" | cut -d: -f1 || true)
    echo "---- $t: from $log"
    if [ -n "$first" ]; then sed -n "${first},$((first + 40))p" "$log"; else tail -n 60 "$log"; fi
    echo "----"
  fi
  summary+=("$(printf '%-20s %12s execs  cov %6s  ft %7s  corpus %6s  %s' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$status")")
done

echo "== fuzz summary (${FUZZ_SECONDS}s each)"
printf '%s\n' "${summary[@]}"
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
