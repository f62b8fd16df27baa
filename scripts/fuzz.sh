#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang 14 (AddressSanitizer and
# UndefinedBehaviorSanitizer) into ./build-fuzz, makes their seed corpora, and runs each target
# for SECONDS (default 600), one after another, at most 256 MB each. Not part of the tests.
#   scripts/fuzz.sh [SECONDS] [TARGET...]      targets: scanpages kvlang catalogue
# Each run leaves its log in build-fuzz/logs/<target>.log and prints executions per second,
# coverage and peak memory; a crash is kept in build-fuzz/crashes/<target>/ and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET=${1:-600}
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(scanpages kvlang catalogue)
BUILD=${EKORVINA_FUZZ_BUILD_DIR:-build-fuzz}

# clang and its runtimes for the fuzzers; the tools that make the seed files.
PACKAGES=(clang-14 libclang-rt-14-dev img2pdf imagemagick qpdf libjpeg-turbo-progs)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  LAUNCHER=()
  command -v ccache >/dev/null && LAUNCHER=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD" -G Ninja -DEKORVINA_FUZZ=ON \
    -DEKORVINA_BUILD_TESTS=OFF -DEKORVINA_BUILD_BENCH=OFF "${LAUNCHER[@]}" >/dev/null
fi
cmake --build "$BUILD" --parallel "$(nproc)" --target kvlangtool "${TARGETS[@]/%/_fuzz}"

bash scripts/fuzz-seeds.sh "$BUILD"

status=0
for t in "${TARGETS[@]}"; do
  corpus="$BUILD/corpus/$t"   # grows with what the runs find
  crashes="$BUILD/crashes/$t"
  mkdir -p "$corpus" "$crashes" "$BUILD/logs"
  log="$BUILD/logs/$t.log"
  rc=0
  # The limit is on the reader's memory: the sanitizer's own store of freed memory, which would
  # reach its default 256 MB on any target that frees much, is kept small.
  ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=16:malloc_context_size=10 \
    UBSAN_OPTIONS=print_stacktrace=1 \
    "$BUILD/fuzz/${t}_fuzz" "$corpus" "$BUILD/seeds/$t" -max_total_time="$SECONDS_PER_TARGET" \
    -rss_limit_mb=256 -malloc_limit_mb=256 -timeout=10 -max_len=262144 -print_final_stats=1 \
    -artifact_prefix="$crashes/" >"$log" 2>&1 || rc=$?
  last=$(grep -E '^#[0-9]+' "$log" | tail -1)
  echo "== $t: exit $rc; $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs," \
    "$(grep -E '^stat::average_exec_per_sec' "$log" | awk '{print $2}') exec/s," \
    "$(echo "$last" | grep -oE 'cov: [0-9]+') edges, $(echo "$last" | grep -oE 'ft: [0-9]+') features," \
    "corpus $(echo "$last" | grep -oE 'corp: [^ ]+')," \
    "peak $(grep -E '^stat::peak_rss_mb' "$log" | awk '{print $2}') MB;" \
    "sanitizer reports: $(grep -cE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' "$log")"
  [ "$rc" -eq 0 ] || status=1
done
exit $status
