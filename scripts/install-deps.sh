#!/usr/bin/env bash
# Installs the Debian packages Spoolwise builds and tests with. Installs only what is
# missing; needs root (or sudo) only when something is.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config lld
  qt6-base-dev libgl1-mesa-dev
  libpoco-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev
  python3-pyftpdlib
  xvfb xauth curl
  chromium chromium-driver python3-selenium
  fonts-liberation2 fonts-dejavu-core fonts-jetbrains-mono fonts-noto-color-emoji
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "These packages are missing and there is no root or sudo to install them: ${missing[*]}" >&2
  exit 1
fi
"${SUDO[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
