#!/usr/bin/env bash
# The whole test suite, from a fresh machine: installs what is missing, builds, runs ctest.
#   scripts/test.sh                 plain build in build/
#   BUILD_DIR=... CMAKE_ARGS=... scripts/test.sh   another build (the sanitizer runs use this)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

BUILD_DIR=${BUILD_DIR:-build}
read -r -a extra <<< "${CMAKE_ARGS:-}"
# The /usr prefix lets the package step reuse this build as it is.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DCMAKE_INSTALL_PREFIX=/usr -DSPOOLWISE_WERROR=ON "${extra[@]}" >/dev/null
# One job more than cores: links and the test discovery after each wait on the disk.
cmake --build "$BUILD_DIR" -j "$(($(nproc) + 1))"
export QT_QPA_PLATFORM=offscreen
# Two tests a core: they spend most of their time waiting on sockets and timers (one a core kept
# the cores about 40 % busy), and none of them depends on being alone.
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(($(nproc) * 2))" ${CTEST_ARGS:-}
