#!/usr/bin/env bash
# Builds the users' Debian package: configures a users' build (no test probe, no environment
# overrides, no tests, no benchmarks) into ./build-package (or $EKORVINA_PACKAGE_DIR), builds what
# the package holds and runs cpack. Extra arguments go to CMake: an institution's deployment
# values, e.g. -DEKORVINA_API_BASE_URL=https://knihovna.example.edu/api (see README.md).
# Prints the package's path last.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# cpack computes the dependencies with dpkg-shlibdeps.
if ! command -v dpkg-shlibdeps >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq --no-install-recommends dpkg-dev >/dev/null
fi
BUILD_DIR=${EKORVINA_PACKAGE_DIR:-build-package}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# Debian's usual hardening: stack protector, checked string and memory functions, relocations
# read-only and bound at start.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DEKORVINA_DEVELOPER_BUILD=OFF -DEKORVINA_BUILD_TESTS=OFF -DEKORVINA_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  "${launcher[@]}" "$@" >/dev/null
cmake --build "$BUILD_DIR" --parallel "$(nproc)" \
  --target ekorvina ekorvina-web ekorvina-pdftext ekorvina-desktopfiles
rm -f "$BUILD_DIR"/ekorvina_*.deb
(cd "$BUILD_DIR" && cpack -G DEB >cpack.log 2>&1) || { cat "$BUILD_DIR/cpack.log" >&2; exit 1; }
ls "$PWD/$BUILD_DIR"/ekorvina_*.deb
