#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer into ./build-asan (or
# $EKORVINA_ASAN_BUILD_DIR) and runs every test there. Extra arguments go to ctest, e.g.
#   scripts/test-sanitized.sh -R pdf
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${EKORVINA_ASAN_BUILD_DIR:-build-asan}
LAUNCHER=()
if command -v ccache >/dev/null; then
  LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DEKORVINA_SANITIZE=ON -DEKORVINA_BUILD_BENCH=OFF \
    "${LAUNCHER[@]}" >/dev/null
fi
start=$(date +%s)
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
echo "sanitized build: $(( $(date +%s) - start )) s"
# Leak checks are off: the PDF engine inside QtPdf never frees some of its text allocations
# (QPdfDocument::getAllText), which is not ours to report. Every other finding fails the test.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
start=$(date +%s)
status=0
ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel 2 "$@" || status=$?
echo "sanitized tests: $(( $(date +%s) - start )) s"
exit $status
