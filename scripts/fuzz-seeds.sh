#!/usr/bin/env bash
# Makes the fuzzers' seed corpora in <build>/seeds/<target>/ (scripts/fuzz.sh runs it and
# installs the tools it uses: img2pdf, ImageMagick, qpdf, libjpeg-turbo-progs, python3).
#   scripts/fuzz-seeds.sh [BUILD]
# PDFs: scanned pages made as the PDF benchmark makes them (JPEG pages wrapped by img2pdf), grey
# and colour, progressive and CMYK JPEGs, CCITT and JPEG 2000 pages, rotated pages, object and
# cross-reference streams, and files written here for what the tools do not make: a picture
# with a soft mask, two pictures on a page, a hybrid cross-reference, page trees with wrong
# counts, sections that name themselves, shifted offsets and cut files.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-fuzz}
OUT="$BUILD/seeds"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
rm -rf "$OUT"
mkdir -p "$OUT/scanpages" "$OUT/kvlang" "$OUT/catalogue"
S="$OUT/scanpages"

# Page pictures: a text-like page and a photograph-like one.
convert -size 200x280 xc:white -fill black -draw "rectangle 20,20 180,34" \
  -draw "rectangle 20,50 150,58" -draw "rectangle 20,70 170,78" -draw "rectangle 20,90 120,98" \
  "$WORK/text.png"
convert logo: -resize 240x180! "$WORK/photo.png"
convert "$WORK/text.png" -quality 80 "$WORK/p1.jpg"
convert "$WORK/photo.png" -quality 80 "$WORK/p2.jpg"
convert "$WORK/text.png" -colorspace Gray -quality 80 "$WORK/grey.jpg"
convert "$WORK/photo.png" -interlace JPEG -quality 80 "$WORK/progressive.jpg"
convert "$WORK/photo.png" -colorspace CMYK -quality 80 "$WORK/cmyk.jpg"
convert "$WORK/text.png" -monochrome -compress Group4 "$WORK/ccitt.tif"
convert "$WORK/photo.png" "$WORK/jpx.jp2"

img2pdf "$WORK/p1.jpg" "$WORK/p2.jpg" "$WORK/grey.jpg" -o "$S/scan.pdf"
img2pdf "$WORK/grey.jpg" -o "$S/grey.pdf"
img2pdf "$WORK/progressive.jpg" -o "$S/progressive.pdf"
img2pdf "$WORK/cmyk.jpg" -o "$S/cmyk.pdf"
img2pdf "$WORK/ccitt.tif" -o "$S/ccitt.pdf"
img2pdf "$WORK/jpx.jp2" -o "$S/jpx.pdf"
img2pdf --pagesize A4 "$WORK/p1.jpg" -o "$S/a4.pdf"
qpdf "$S/scan.pdf" --rotate=+90:1 --rotate=+180:2 "$S/rotated.pdf"
qpdf "$S/scan.pdf" --object-streams=generate "$S/objstm.pdf"
qpdf "$S/scan.pdf" --linearize "$S/linearized.pdf"
qpdf "$S/scan.pdf" --stream-data=uncompress --qdf "$S/qdf.pdf" || true

python3 - "$S" "$WORK/p1.jpg" "$WORK/p2.jpg" <<'EOF'
import sys, zlib, re
out, jpg1, jpg2 = sys.argv[1], open(sys.argv[2], 'rb').read(), open(sys.argv[3], 'rb').read()

def jpeg_size(j):
    i = 2
    while i < len(j):
        m, n = j[i + 1], int.from_bytes(j[i + 2:i + 4], 'big')
        if m in (0xC0, 0xC1, 0xC2):
            return int.from_bytes(j[i + 7:i + 9], 'big'), int.from_bytes(j[i + 5:i + 7], 'big'), j[i + 9]
        i += 2 + n

def write(name, objs, trailer_extra=b'', xref_stream=False):
    """objs: {num: (dict bytes, stream bytes or None)}; object 1 is the catalogue."""
    data = bytearray(b'%PDF-1.5\n%\xe2\xe3\xcf\xd3\n')
    offs = {}
    for n in sorted(objs):
        d, s = objs[n]
        offs[n] = len(data)
        data += b'%d 0 obj\n' % n + d
        if s is not None:
            data += b'\nstream\n' + s + b'\nendstream'
        data += b'\nendobj\n'
    size = max(objs) + 1
    if xref_stream:
        n = size
        offs[n] = len(data)
        rows = b''.join(b'\x01' + offs.get(i, 0).to_bytes(4, 'big') + b'\x00' if i in offs else b'\x00' * 6
                        for i in range(n + 1))
        z = zlib.compress(rows)
        data += (b'%d 0 obj\n<< /Type /XRef /Size %d /W [1 4 1] /Root 1 0 R /Filter /FlateDecode '
                 b'/Length %d %s>>\nstream\n' % (n, n + 1, len(z), trailer_extra)) + z + b'\nendstream\nendobj\n'
        data += b'startxref\n%d\n%%%%EOF\n' % offs[n]
    else:
        x = len(data)
        data += b'xref\n0 %d\n0000000000 65535 f \n' % size
        for i in range(1, size):
            data += (b'%010d 00000 n \n' % offs[i]) if i in offs else b'0000000000 00000 f \n'
        data += b'trailer\n<< /Size %d /Root 1 0 R %s>>\nstartxref\n%d\n%%%%EOF\n' % (size, trailer_extra, x)
    open(f'{out}/{name}', 'wb').write(data)
    return bytes(data)

def image(j):
    w, h, c = jpeg_size(j)
    cs = b'/DeviceGray' if c == 1 else b'/DeviceRGB'
    return (b'<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace %s /BitsPerComponent 8 '
            b'/Filter /DCTDecode /Length %d >>' % (w, h, cs, len(j)), j)

def page(parent, content, xobjects, extra=b''):
    return (b'<< /Type /Page /Parent %d 0 R /MediaBox [0 0 400 600] /Resources << /XObject << %s >> >> '
            b'/Contents %d 0 R %s>>' % (parent, xobjects, content, extra), None)

def content(text):
    return (b'<< /Length %d >>' % len(text), text)

full = b'q 400 0 0 600 0 0 cm /Im0 Do Q'
# One plain scanned page, the shape the reader takes.
plain = {1: (b'<< /Type /Catalog /Pages 2 0 R >>', None),
         2: (b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>', None),
         3: page(2, 4, b'/Im0 5 0 R'), 4: content(full), 5: image(jpg1)}
base = write('plain.pdf', plain)
write('plain-xrefstream.pdf', plain, xref_stream=True)
# A soft mask over the picture.
mask = zlib.compress(bytes(range(256)) * 4)
smask = dict(plain)
smask[5] = (image(jpg1)[0][:-2] + b'/SMask 6 0 R >>', jpg1)
smask[6] = (b'<< /Type /XObject /Subtype /Image /Width 32 /Height 32 /ColorSpace /DeviceGray '
            b'/BitsPerComponent 8 /Filter /FlateDecode /Length %d >>' % len(mask), mask)
write('smask.pdf', smask)
# Two pictures on one page.
two = dict(plain)
two[4] = content(b'q 400 0 0 300 0 300 cm /Im0 Do Q q 400 0 0 300 0 0 cm /Im1 Do Q')
two[3] = page(2, 4, b'/Im0 5 0 R /Im1 6 0 R')
two[6] = image(jpg2)
write('two-pictures.pdf', two)
# Four pages under two inner nodes whose counts are wrong.
tree = {1: (b'<< /Type /Catalog /Pages 2 0 R >>', None),
        2: (b'<< /Type /Pages /Kids [10 0 R 11 0 R] /Count 4 >>', None),
        10: (b'<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 4 0 R] /Count 1 >>', None),
        11: (b'<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 >>', None),
        7: content(full), 8: image(jpg1), 9: image(jpg2)}
for i, n in enumerate((3, 4, 5, 6)):
    tree[n] = page(10 if i < 2 else 11, 7, b'/Im0 %d 0 R' % (8 + i % 2))
write('wrong-counts.pdf', tree)
# A page tree that contains itself.
loop = dict(plain)
loop[2] = (b'<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>', None)
write('tree-loop.pdf', loop)
# Cross-reference sections that name themselves, as stream and as table.
write('xrefstm-self.pdf', plain, xref_stream=True)
data = open(f'{out}/xrefstm-self.pdf', 'rb').read()
x = int(data[data.rindex(b'startxref') + 9:].split()[0])
data = data.replace(b'/Type /XRef', b'/Type /XRef /XRefStm %d /Prev %d' % (x, x), 1)
open(f'{out}/xrefstm-self.pdf', 'wb').write(data)
# A hybrid file: a table whose trailer names a cross-reference stream.
hybrid = write('hybrid.pdf', plain)
xs = len(hybrid) + len(b'/XRefStm %010d ' % 0)
hybrid = hybrid.replace(b'/Root 1 0 R ', b'/Root 1 0 R /XRefStm %010d ' % xs)
rows = zlib.compress(b'\x01' + (0).to_bytes(4, 'big') + b'\x00')
hybrid += (b'20 0 obj\n<< /Type /XRef /Size 21 /Index [20 1] /W [1 4 1] /Length %d /Filter /FlateDecode >>\n'
           b'stream\n' % len(rows)) + rows + b'\nendstream\nendobj\n'
open(f'{out}/hybrid.pdf', 'wb').write(hybrid)
# Damaged: offsets shifted, the file cut, a wrong start of the cross-reference.
shifted = re.sub(rb'(\d{10}) 00000 n', lambda m: b'%010d 00000 n' % (int(m.group(1)) + 7), base)
open(f'{out}/shifted-offsets.pdf', 'wb').write(shifted)
open(f'{out}/cut.pdf', 'wb').write(base[:len(base) * 2 // 3])
x = base.rindex(b'startxref')
open(f'{out}/bad-startxref.pdf', 'wb').write(base[:x] + b'startxref\n99999\n%%EOF\n')
EOF

# The translation table as built, and cut short.
cp "$BUILD/app/lang/builtin.lng" "$OUT/kvlang/builtin.lng" 2>/dev/null ||
  "$BUILD/tools/kvlangtool/kvlangtool" compile app/core/lang/table.txt "$OUT/kvlang/builtin.lng"
head -c 3000 "$OUT/kvlang/builtin.lng" >"$OUT/kvlang/cut.lng"

# The service's "publications" answer: whole, with a translation, with a hidden element, failed.
python3 - "$OUT/catalogue" <<'EOF'
import json, sys
out = sys.argv[1]
def pub(i, **kw):
    p = {"hiddenForWindowsDesktop": False, "id": i, "version": 1, "format": 4,
         "link": f"https://127.0.0.1/download/{i}.pdf", "cover": f"https://127.0.0.1/covers/{i}.png",
         "name": f"Kniha {i}", "categoryId": 7, "encrypted": False, "isFree": False, "approved": True,
         "loginRequired": False, "accessAllowed": True, "accessAllowedOnDevice": False, "fileSize": 1234,
         "annotation": "Anotace", "author": "Autor", "publisher": "Nakladatel", "year": "2019",
         "isbnIos": "x", "lastupdate": 1528000000, "category": "Kategorie", "demoPublicationId": None,
         "price": None, "isDemo": False, "translations": None, "tags": ["a", "b"], "showInCategories": [7, 8]}
    p.update(kw)
    return p
def dump(name, o):
    open(f"{out}/{name}.json", "w", encoding="utf-8").write(json.dumps(o, ensure_ascii=False))
dump("ok", {"status": "ok", "data": [pub(1), pub(2, format=10, demoPublicationId=3, price=99.5, year=2020),
                                     pub(3, isDemo=True, fileSize=None)]})
dump("translated", {"status": "ok", "data": [pub(4, translations={
    "EN": {"name": "Translated", "annotation": "A2", "cover": "https://127.0.0.1/c2.png"}, "CS": None})]})
dump("hidden", {"status": "ok", "data": [pub(5, hiddenForWindowsDesktop=True), pub(6, tags=[])]})
dump("failed", {"status": "failed", "error-description": "Chyba"})
EOF
# The documents on which the catalogue tests compare the fast reader with the general one.
python3 - "$OUT/catalogue" <<'EOF'
import sys
out = sys.argv[1]
el = (b'{"id":1,"name":"Kniha","tags":["a",2,true,null,{"x":1},[3]],'
      b'"showInCategories":[1,"2",2.5,null],"translations":'
      b'{"EN":{"name":"Book","cover":null,"x":[1]},"CS":5}}')
def doc(data, head=b'"status":"ok"'):
    return b'{' + head + b',"data":[' + data + b']}'
docs = {
    "kinds": doc(el + b",7,[1]," + el),
    "status-after-data": b'{"data":[' + el + b'],"status":"ok"}',
    "repeated-status": b'{"status":"ok","status":1,"data":[' + el + b']}',
    "repeated-data": b'{"status":"ok","data":[{"id":1}],"data":[{"id":2},{"id":3}]}',
    "repeated-data-object": b'{"status":"ok","data":[{"id":1}],"data":{}}',
    "repeated-members": doc(b'{"id":1,"id":"2","name":"a","name":{},"tags":["x"],"tags":5,'
                            b'"translations":{"EN":{"name":"B"}},"translations":[],'
                            b'"hiddenForWindowsDesktop":true,"hiddenForWindowsDesktop":0},'
                            b'{"translations":{"EN":{"name":"B"},"EN":7},"id":4}'),
    "numbers": doc(b'{"id":"12","version":9007199254740993,"price":1.50,'
                   b'"lastupdate":"1528000000.5","year":2019.0,"isbnIos":-0,"categoryId":1E+2},'
                   b'{"id":2147483648},{"id":-1}'),
    "escapes": doc('{"id":1,"name":"\\u010de\\u0161tina \\"\\\\\\/\\b\\f\\n\\r\\t '
                   '\\ud83d\\ude00 \\u0000 žluťoučký"}'.encode()),
    "escaped-keys": doc(b'{"i\\u0064":5,"n\\u0061me":"x","\\u0074ags":["a"],"na\\"me":"y"}'),
    "bom": b'\xef\xbb\xbf' + doc(el),
    "error-status": b'{"status":"error","error-description":"x","data":[{"id":1}]}',
    "no-status": b'{"data":[{"id":1}]}',
    "array": b'[{"status":"ok"}]',
    "nesting-limit": doc(b'{"id":1,"x":' + b'[' * 1021 + b']' * 1021 + b'}'),
    "subnormal": doc(b'{"id":1,"format":1e-320}'),
    "long-integer": doc(b'{"id":1,"fileSize":123456789012345678901234}'),
    "lone-surrogate": doc(b'{"id":1,"name":"\\ud800x"}'),
    "raw-tab": doc(b'{"id":1,"name":"a\tb"}'),
    "raw-nul": doc(b'{"id":1,"name":"a\0b"}'),
    "bare-point": doc(b'{"id":1,"version":1.}'),
    "no-leading-digit": doc(b'{"id":1,"version":.5}'),
    "too-large": doc(b'{"id":1,"version":1e400}'),
    "too-small": doc(b'{"id":1,"version":1e-400}'),
    "nesting-past": doc(b'{"id":1,"x":' + b'[' * 1022 + b']' * 1022 + b'}'),
    "nul-after": doc(el) + b'\0',
    "text-after": doc(el) + b' x',
    "invalid-utf8": doc(b'{"id":1,"name":"\xc0\x80"}'),
    "truncated": doc(el)[:60],
}
for name, body in docs.items():
    open(f"{out}/agree-{name}.json", "wb").write(body)
EOF

# A small answer of the simulator's demo catalogue as the client receives it, when a build's
# simulator is at hand (EKORVINA_SERVICE, default build/tools/service/ekorvina-service).
SERVICE=${EKORVINA_SERVICE:-build/tools/service/ekorvina-service}
if [ -x "$SERVICE" ]; then
  PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  "$SERVICE" --port "$PORT" --connection-test-port 0 >"$WORK/service.log" 2>&1 &
  SPID=$!
  for _ in $(seq 300); do grep -q 'Publications:' "$WORK/service.log" && break; sleep 0.2; done
  CA=$(grep -oE 'CA certificate: \S+' "$WORK/service.log" | cut -d' ' -f3 || true)
  # The API answers a client that names the key of the build the simulator belongs to.
  KEY=${EKORVINA_CLIENT_KEY:-$(sed -n 's/^EKORVINA_CLIENT_KEY:STRING=//p' \
    "$(dirname "$SERVICE")/../../CMakeCache.txt" 2>/dev/null || true)}
  if [ -n "$CA" ]; then
    curl -s --cacert "$CA" -H "client: $KEY" "https://127.0.0.1:$PORT/api/publications" \
      -o "$OUT/catalogue/demo.json" || true
  fi
  kill "$SPID" 2>/dev/null || true
  wait "$SPID" 2>/dev/null || true
fi

echo "seeds: $(ls "$S" | wc -l) PDFs, $(ls "$OUT/kvlang" | wc -l) tables, $(ls "$OUT/catalogue" | wc -l) answers"
