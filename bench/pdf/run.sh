#!/usr/bin/env bash
# Speed of the PDF reader against MuPDF and QtPdf on real PDFs from Debian's documentation
# packages and a scanned book made here. Installs what it needs (as root); commits nothing.
#   bench/pdf/run.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build}
if [ "$(id -u)" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    r-doc-pdf octave-doc gnuplot-doc docbook-xsl-doc-pdf mupdf-tools poppler-utils img2pdf >/dev/null
fi
cmake --build "$BUILD" --target bench_pdf >/dev/null
BENCH="$BUILD/bench/pdf/bench_pdf"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export QT_QPA_PLATFORM=offscreen

# The machine is shared and its speed comes and goes: each time is the median of RUNS runs, and
# the reader's runs alternate with the baselines' so that both meet the same moments.
RUNS=7
ms1() { local s=$(date +%s%N); "$@" >/dev/null 2>&1; echo $(( ($(date +%s%N) - s) / 1000000 )); }
med() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }
# A value from the runs' outputs: the median of the runs that have it (sizes from the first).
val() {
  local key=$1; shift
  case $key in turn_px) grep -h "^$key " "$@" | head -1 | cut -d' ' -f2-; return;; esac
  grep -h "^$key " "$@" | cut -d' ' -f2 | sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b <= 0) b = 1; printf "%.2f", a / b }'; }

# The scanned book (over 100 MB: about 0.7 MB a page): pages of a real manual as 300 dpi JPEGs
# wrapped into a PDF. Made once per build folder.
SCAN_PAGES=160
SCAN="$BUILD/bench-data/scan-$SCAN_PAGES.pdf"
if [ ! -s "$SCAN" ]; then
  mkdir -p "$(dirname "$SCAN")"
  pdftoppm -jpeg -r 300 -f 1 -l "$SCAN_PAGES" /usr/share/R/doc/manual/R-exts.pdf "$WORK/p"
  img2pdf "$WORK"/p*.jpg -o "$SCAN.tmp" && mv "$SCAN.tmp" "$SCAN"
  rm -f "$WORK"/p*.jpg
fi

MANUAL=/usr/share/R/doc/manual/fullrefman.pdf # 2,415 pages
# A text-heavy reference of 95 pages, shipped compressed.
DOCBOOK="$BUILD/bench-data/docbook-reference.pdf"
if [ ! -s "$DOCBOOK" ]; then
  mkdir -p "$(dirname "$DOCBOOK")"
  zcat /usr/share/doc/docbook-xsl-doc-pdf/doc/reference.pdf.gz >"$DOCBOOK.tmp" && mv "$DOCBOOK.tmp" "$DOCBOOK"
fi

run() { # name file page turnTo kind
  local name=$1 file=$2 page=$3 turn=$4 kind=$5
  local out="$WORK/$name.txt"
  # The first run gives the sizes the baselines draw at.
  "$BENCH" "$file" "$page" "$turn" >"$out.1" 2>/dev/null
  local tw th
  read -r tw th <<<"$(val turn_px "$out.1")"
  local n=$(val thumbs_count "$out.1" | cut -d. -f1)
  # Baselines: the same pages drawn by MuPDF.
  : >"$out.m96"; : >"$out.mturn"; : >"$out.mthumb"
  local outs="$out.1" i
  for i in $(seq "$RUNS"); do
    if [ "$i" -gt 1 ]; then
      "$BENCH" "$file" "$page" "$turn" >"$out.$i" 2>/dev/null
      outs="$outs $out.$i"
    fi
    ms1 mutool draw -r 96 -F pam -o /dev/null "$file" "$page" >>"$out.m96"
    ms1 mutool draw -w "$tw" -h "$th" -F pam -o /dev/null "$file" "$turn" >>"$out.mturn"
    ms1 mutool draw -h 150 -F pam -o /dev/null "$file" "1-$n" >>"$out.mthumb"
  done
  local first=$(val first_page_ms $outs) turnms=$(val turn_ms $outs) thumbs=$(val thumbs_ms $outs)
  local m96=$(med <"$out.m96") mturn=$(med <"$out.mturn") mthumb=$(med <"$out.mthumb")
  local limit=1.5; [ "$kind" = scan ] && limit=3
  echo "== $name ($(basename "$file"), $(val file_mb $outs) MB, kind $kind)"
  echo "first page painted: ${first} ms; mutool draw -r 96: ${m96} ms; ratio $(ratio "$first" "$m96") (target <= $limit)"
  echo "turn to page $turn (${tw}x${th} px): ${turnms} ms; mutool same size: ${mturn} ms; ratio $(ratio "$turnms" "$mturn") (target <= $limit)"
  echo "first $n thumbnails: ${thumbs} ms; mutool draw -h 150: ${mthumb} ms; ratio $(ratio "$thumbs" "$mthumb") (target <= 2)"
  echo "memory held after opening: $(val rss_open_mb $outs) MB of a $(val file_mb $outs) MB file; ratio $(ratio "$(val rss_open_mb $outs)" "$(val file_mb $outs)")"
}

# The search runs once, after every timed run: the memory it goes through slows the machine's page
# faults for some seconds after. Its baseline runs twice before it and once after.
search() { # name file word
  local name=$1 file=$2 word=$3
  local out="$WORK/$name.search" base="$WORK/$name.mtxt"
  : >"$base"
  ms1 mutool draw -F txt -o /dev/null "$file" >>"$base"
  ms1 mutool draw -F txt -o /dev/null "$file" >>"$base"
  "$BENCH" "$file" 1 2 "$word" >"$out" 2>/dev/null
  ms1 mutool draw -F txt -o /dev/null "$file" >>"$base"
  local txt=$(med <"$base")
  local s=$(val search_ms "$out") again=$(val search_again_ms "$out") q=$(val qtpdf_extract_ms "$out")
  echo "== $name: search"
  echo "search '$word' over every page: ${s} ms, $(val search_hits "$out") hits; QtPdf extraction of all pages: ${q} ms, ratio $(ratio "$s" "$q") (target <= 1.2); mutool -F txt: ${txt} ms, ratio $(ratio "$s" "$txt") (target <= 5)"
  echo "repeated search: ${again} ms = $(awk -v a="$again" -v b="$s" 'BEGIN { printf "%.2f", 100 * a / b }') % of the first (target < 2 %)"
}

# A very large page (an engineering drawing, 14,400 pt square) at 100 % and 200 %: the first
# picture and the sharp view after the zoom and after a jump to the page's middle, against MuPDF
# drawing the same region at the same scale; the peak memory after a walk across the page.
large() { # zoom
  local zoom=$1 out="$WORK/large-$1" i
  local outs="" mz="$out.mzoom" mj="$out.mjump"
  : >"$mz"; : >"$mj"
  for i in $(seq "$LARGE_RUNS"); do
    "$BENCH" --large "$LARGE" "$zoom" >"$out.$i" 2>/dev/null
    outs="$outs $out.$i"
    local scale zr jr
    scale=$(grep -h '^scale ' "$out.$i" | cut -d' ' -f2)
    zr=$(grep -h '^zoom_region ' "$out.$i" | cut -d' ' -f2-)
    jr=$(grep -h '^jump_region ' "$out.$i" | cut -d' ' -f2-)
    ms1 mutool run bench/pdf/region.js "$LARGE" 1 "$scale" $zr >>"$mz"
    ms1 mutool run bench/pdf/region.js "$LARGE" 1 "$scale" $jr >>"$mj"
  done
  local zf=$(val zoom_first_ms $outs) zs=$(val zoom_sharp_ms $outs)
  local jf=$(val jump_first_ms $outs) js=$(val jump_sharp_ms $outs)
  local mzm=$(med <"$mz") mjm=$(med <"$mj")
  echo "== large page at $zoom % ($(grep -h '^full_px ' "$out.1" | cut -d' ' -f2- | tr ' ' x) px whole; view $(grep -h '^zoom_region ' "$out.1" | cut -d' ' -f4- | tr ' ' x) px)"
  echo "opened fitted to the page: $(val large_open_ms $outs) ms"
  echo "zoom to $zoom %: first picture ${zf} ms (target <= 500); sharp ${zs} ms; mutool same region: ${mzm} ms; ratio $(ratio "$zs" "$mzm") (target <= 2)"
  echo "jump to the middle: first picture ${jf} ms (target <= 500); sharp ${js} ms; mutool same region: ${mjm} ms; ratio $(ratio "$js" "$mjm") (target <= 2)"
  echo "walk across the page (25 views, each sharp): $(val walk_ms $outs) ms; tiles held $(val tiles_mb $outs) MB; peak memory of the reader's process $(val peak_rss_mb $outs) MB (target < 400)"
}
# The continuous view on the manual at fit width: a scroll step's frame with the pages around the
# view drawn (target <= 16 ms), and the memory after scrolling from the first page to the last
# against the memory after the first page, both from the same run (target <= 1.2).
continuous() { # file
  local out="$WORK/continuous.txt"
  "$BENCH" --continuous "$1" >"$out" 2>/dev/null
  echo "== continuous view ($(basename "$1"), $(val pages "$out" | cut -d. -f1) pages, fit width)"
  echo "first page painted: $(val continuous_first_page_ms "$out") ms"
  echo "scroll step (a wheel notch), $(val frames "$out" | cut -d. -f1) frames over eight pages, $(val frames_page_change "$out" | cut -d. -f1) of them turning the counter: median $(val frame_median_ms "$out") ms, 95th percentile $(val frame_p95_ms "$out") ms, longest $(val frame_max_ms "$out") ms (target <= 16); the UI thread's own time in a frame: median $(val frame_cpu_median_ms "$out") ms, longest $(val frame_cpu_max_ms "$out") ms"
  echo "end to end, a view at a time ($(val scroll_views "$out" | cut -d. -f1) views, each drawn): $(val scroll_ms "$out") ms; page views left $(val page_views "$out" | cut -d. -f1)"
  echo "memory after page 1: $(val rss_first_page_mb "$out") MB; after the last page: $(val rss_end_mb "$out") MB; ratio $(val rss_ratio "$out") (target <= 1.2); peak $(val peak_rss_mb "$out") MB"
}

LARGE_RUNS=5
LARGE="$BUILD/bench-data/large.pdf"
[ -s "$LARGE" ] || "$BENCH" --make-large "$LARGE" 2>/dev/null

continuous "$MANUAL"
large 100
large 200
run manual "$MANUAL" 1 300 text
run octave /usr/share/doc/octave/octave.pdf 3 400 text
run gnuplot /usr/share/doc/gnuplot/gnuplot.pdf 3 100 text
run R-intro /usr/share/R/doc/manual/R-intro.pdf 3 40 text
run scan "$SCAN" 1 40 scan
search manual "$MANUAL" function
search docbook "$DOCBOOK" parameter
