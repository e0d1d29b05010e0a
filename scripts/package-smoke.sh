#!/usr/bin/env bash
# Installs the package, starts the installed program under Xvfb against a simulated deck,
# checks through the HTTP API that it connected, then removes the package. Needs root.
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(ls "${BUILD_DIR:-build}"/spoolwise_*.deb | head -n 1)
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "./$deb" >/dev/null

work=$(mktemp -d /tmp/spoolwise-smoke.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
  apt-get remove -y -qq spoolwise >/dev/null || true
}
trap cleanup EXIT

spoolwise-decksim --address 127.0.0.5 --port 9993 --media-root "$work/media" --create-samples >"$work/decksim.log" 2>&1 &
pids+=($!)
printf '{\n  "num_decks": 1,\n  "deck_ips": [\n    "127.0.0.5"\n  ]\n}' >"$work/.spoolwise_config.json"
# From a folder without images, so the program must find its own in the package.
(cd "$work" && HOME="$work" xvfb-run -a -s '-screen 0 1280x1024x24' spoolwise >"$work/app.log" 2>&1) &
pids+=($!)

for _ in $(seq 1 60); do
  status=$(curl -s -m 1 http://127.0.0.1:8089/status || true)
  case "$status" in *'"connected": true'*) break ;; esac
  sleep 1
done
echo "status: $status"
case "$status" in
  *'"Deck 1": {"connected": true'*) ;;
  *) echo "the installed program did not connect to the simulated deck" >&2; cat "$work/app.log" >&2; exit 1 ;;
esac
test -f /usr/share/spoolwise/splash.png
test -f /usr/share/applications/spoolwise.desktop
test -f /usr/share/icons/hicolor/256x256/apps/spoolwise.png
pkill -f "^spoolwise$" || true
echo "package smoke test passed"
