#!/usr/bin/env bash
# Speed and size of the full-text index on a library of 300 PDF books (Debian's documentation
# PDFs, each used many times) and web books of generated Czech-looking text, 300 MB of plain text
# in all. Installs the documentation packages it needs (as root); commits nothing.
#   bench/fulltext/run.sh [build folder] [library folder] [MB] [PDF books]
# The library (its books, plain text and PDF text) is made once in the library folder (default
# <build>/bench-data/fulltext) and used again by the next runs with the same size; the index is
# made anew by every run. Prints the figures and the targets they are held against.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
LIB=${2:-$BUILD/bench-data/fulltext}
MB=${3:-300}
PDFS=${4:-300}
if [ "$(id -u)" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    r-doc-pdf octave-doc gnuplot-doc docbook-xsl-doc-pdf >/dev/null
fi
cmake --build "$BUILD" --target bench_fulltext ekorvina-pdftext >/dev/null
mkdir -p "$LIB"
OUT="$LIB/figures.txt"
QT_QPA_PLATFORM=offscreen "$BUILD/bench/fulltext/bench_fulltext" --mb "$MB" --pdfs "$PDFS" \
  --dir "$LIB" 2> >(grep -v XDG_RUNTIME_DIR >&2) | tee "$OUT"

v() { grep -h "^$1 " "$OUT" | cut -d' ' -f2; }
echo "== $(v plain_text_mb) MB of plain text: $(v pdf_books | cut -d. -f1) PDF books ($(v plain_text_pdf_mb) MB), $(v html_books | cut -d. -f1) web books"
echo "query median $(v query_median_ms) ms (target <= 30), slowest $(v query_max_ms) ms; grep -F -i -c $(v grep_median_ms) ms; ratio $(v query_over_grep) (target <= 0.05)"
echo "indexing $(v indexing_s) s, $(v indexing_mb_per_s) MB/s; over extraction: $(v indexing_over_extraction) (PDF $(v indexing_pdf_over_extraction), HTML $(v indexing_html_over_extraction)) (target <= 1.3)"
echo "index $(v index_mb) MB = $(v index_over_text) x the text (target <= 1.0)"
echo "UI thread's longest stall while indexing $(v ui_longest_stall_ms) ms (target <= 50); memory growth $(v memory_peak_growth_mb) MB (target <= 100)"
