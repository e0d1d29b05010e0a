#!/usr/bin/env bash
# Upload throughput through a deck panel's drop zone, and the UI thread's longest stall
# meanwhile, against curl sending the same 1 GiB sparse file to the same pyftpdlib on
# loopback. Builds upload_bench and runs it; it cleans up after itself.
#
#   scripts/bench-upload.sh         MIB=1024 RUNS=3 BUILD=build-bench
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD:-$ROOT/build-bench}
MIB=${MIB:-1024}
RUNS=${RUNS:-3}

if ! command -v curl >/dev/null; then
  apt-get install -y curl >/dev/null
fi
if ! /usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null; then
  apt-get install -y python3-pyftpdlib >/dev/null
fi
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSPOOLWISE_BUILD_TESTS=OFF >/dev/null
fi
ninja -C "$BUILD" -j2 upload_bench >/dev/null

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
QT_QPA_PLATFORM=offscreen "$BUILD/bench/upload_bench" --mib "$MIB" --runs "$RUNS" 2> >(grep -v 'propagateSizeHints\|XDG_RUNTIME_DIR' >&2)
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
