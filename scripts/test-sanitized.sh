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
# (QPdfDocument::getAllText), which is not ours to report. The web engine's library frees some of
# its objects with a sized delete of another size, a check ASan cannot suppress for one library:
# tests that start the web engine (label "webengine") run without that one check, one at a time
# (two browsers and a sanitized program at once starve each other). Every other finding fails
# the test.
OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
# Sanitized code runs several times slower: a test function gets 20 minutes, not 5.
export QTEST_FUNCTION_TIMEOUT=${QTEST_FUNCTION_TIMEOUT:-1200000}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
start=$(date +%s)
status=0
ASAN_OPTIONS=$OPTIONS ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel 2 \
  -LE webengine "$@" || status=$?
ASAN_OPTIONS=$OPTIONS:new_delete_type_mismatch=0 ctest --test-dir "$BUILD_DIR" \
  --output-on-failure -L webengine "$@" || status=$?
echo "sanitized tests: $(( $(date +%s) - start )) s"
exit $status
