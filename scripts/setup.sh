#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the demo need. Quiet and quick when
# everything is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang-format
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-pdf-dev
  qt6-webengine-dev qt6-webengine-dev-tools
  # CMake finds Qt6WebEngineWidgets only with this one installed.
  qml6-module-qtwebengine-controlsdelegates
  # The popovers ask the X server whether a compositing manager runs.
  libxcb1-dev
  libsqlcipher-dev libzip-dev zlib1g-dev libcpp-httplib-dev libssl-dev openssl
  # The full-text index reads web books with a real HTML parser.
  libgumbo-dev
  # The catalogue answer is read by an on-demand JSON parser.
  libsimdjson-dev
  xvfb xauth x11-utils fonts-dejavu-core libgl1-mesa-dri strace zip unzip
  # The end-to-end tests type and click through the X server.
  xdotool desktop-file-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
