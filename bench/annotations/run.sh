#!/usr/bin/env bash
# Placing highlights again after an update, on a corpus made from a real manual; filling the
# panel of highlights with 2,000 of them.
#   bench/annotations/run.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
if [ "$(id -u)" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends r-doc-pdf \
    poppler-utils >/dev/null
fi
cmake --build "$BUILD" --target bench_annotations bench_annotation_panel >/dev/null
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
pdftotext -enc UTF-8 /usr/share/R/doc/manual/R-intro.pdf "$WORK/pages.txt"
"$BUILD/bench/annotations/bench_annotations" "$WORK/pages.txt" 2000
QT_QPA_PLATFORM=offscreen "$BUILD/bench/annotations/bench_annotation_panel" 2000 2>/dev/null
