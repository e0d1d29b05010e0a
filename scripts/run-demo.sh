#!/usr/bin/env bash
# Spoolwise against two simulated decks on this machine: installs what is missing, builds,
# starts the decks with sample clips and opens the window. Closing the window stops the
# decks. Your own configuration is left alone: the demo runs in its own home folder.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target spoolwise spoolwise-decksim

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found. Run the demo inside a virtual one:" >&2
  echo "  xvfb-run -a -s '-screen 0 1920x1080x24' scripts/run-demo.sh" >&2
  exit 1
fi

DEMO_HOME=$(mktemp -d /tmp/spoolwise-demo.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$DEMO_HOME"
}
trap cleanup EXIT INT TERM

# Two decks on their own loopback addresses, each with two slots of sample clips.
for n in 1 2; do
  addr="127.0.0.$((n + 1))"
  build/tools/decksim/spoolwise-decksim --address "$addr" --port 9993 \
    --media-root "$DEMO_HOME/deck$n" --create-samples --model "HyperDeck Studio HD Mini" &
  pids+=($!)
done

# A real FTP server on each deck's media folder, so drop-to-upload and Delete Clip work.
# Decks serve FTP on port 21, which only root may open.
if [ "$(id -u)" -eq 0 ] && [ -x /usr/bin/python3 ] && /usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null; then
  for n in 1 2; do
    /usr/bin/python3 -m pyftpdlib -i "127.0.0.$((n + 1))" -p 21 -w -d "$DEMO_HOME/deck$n" >"$DEMO_HOME/ftp$n.log" 2>&1 &
    pids+=($!)
  done
  echo "FTP servers on 127.0.0.2 and 127.0.0.3 (port 21): upload and delete are on."
else
  echo "FTP upload and delete are off in this demo: the decks' FTP port 21 needs root."
fi

cat > "$DEMO_HOME/.spoolwise_config.json" <<JSON
{
  "num_decks": 2,
  "deck_ips": [
    "127.0.0.2",
    "127.0.0.3"
  ]
}
JSON

echo "Simulated decks on 127.0.0.2 and 127.0.0.3 (port 9993); starting Spoolwise."
HOME="$DEMO_HOME" build/app/spoolwise || true
