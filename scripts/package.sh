#!/usr/bin/env bash
# Builds the Debian package BUILD_DIR/spoolwise_<version>_<arch>.deb (BUILD_DIR defaults to
# build, the test build, which it reuses; only the install prefix is set to /usr).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target spoolwise spoolwise-decksim
(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
ls "$BUILD_DIR"/spoolwise_*.deb
