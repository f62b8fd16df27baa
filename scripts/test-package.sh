#!/usr/bin/env bash
# Checks the users' package without touching the machine's system folders: builds it with
# scripts/package.sh (or takes the .deb given as the first argument), lists its files, lets apt
# resolve its dependencies as on this machine and as on one with nothing installed, validates its
# metadata, runs lintian, and starts the program extracted into a temporary root, from another
# folder, under its own X server. Runs as root (apt's simulation and the Debian tools).
set -euo pipefail
given=
[ $# -gt 0 ] && given=$(realpath "$1")
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
need=()
for tool in lintian:lintian appstreamcli:appstream dpkg-shlibdeps:dpkg-dev \
            desktop-file-validate:desktop-file-utils xdotool:xdotool xwininfo:x11-utils Xvfb:xvfb; do
  command -v "${tool%%:*}" >/dev/null || need+=("${tool#*:}")
done
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq && apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

if [ -n "$given" ]; then
  deb=$given
else
  deb=$(bash scripts/package.sh | tail -n 1)
fi
fail() { echo "FAIL: $*" >&2; exit 1; }
echo "package: $deb"
case "$(basename "$deb")" in ekorvina_*_amd64.deb) ;; *) fail "unexpected file name $deb" ;; esac

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The files.
dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
app_id=$(sed -n 's|^/usr/share/metainfo/\(.*\)\.metainfo\.xml$|\1|p' "$work/contents")
[ -n "$app_id" ] || fail "no AppStream metadata"
libdir=$(sed -n 's|^\(/usr/lib/.*\)/ekorvina/ekorvina-web\.so$|\1|p' "$work/contents")
[ -n "$libdir" ] || fail "no web module"
expected=(/usr/bin/ekorvina "$libdir/ekorvina/ekorvina-web.so" "$libdir/ekorvina/ekorvina-pdftext"
  "/usr/share/applications/$app_id.desktop" "/usr/share/icons/hicolor/scalable/apps/$app_id.svg"
  /usr/share/man/man1/ekorvina.1.gz /usr/share/doc/ekorvina/copyright
  /usr/share/doc/ekorvina/changelog.gz)
for size in 16 22 24 32 48 64 128 256 512; do
  expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
for f in "${expected[@]}"; do
  grep -qxF "$f" "$work/contents" || fail "$f is not in the package"
done
! grep -q 'ekorvina-service' "$work/contents" || fail "the developers' service is in the package"
echo "files: ${#expected[@]} expected files present (app id $app_id)"

# The dependencies: on this machine, and on one where nothing is installed (an empty package
# status), which lists everything a fresh system pulls in.
dpkg-deb --field "$deb" Depends | tr ',' '\n' | sed 's/^ *//' >"$work/depends"
echo "depends: $(paste -sd' ' "$work/depends")"
apt-get install --simulate "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt cannot install it here"; }
: >"$work/empty-status"
apt-get install --simulate -o Dir::State::status="$work/empty-status" "$deb" >"$work/apt-fresh.log" 2>&1 \
  || { tail -n 30 "$work/apt-fresh.log" >&2; fail "apt cannot resolve it on an empty system"; }
for p in ekorvina libqt6webenginecore6-bin libqt6webengine6-data libqt6gui6 libqt6pdf6 libqt6svg6 \
         libsqlcipher0 libssl3; do
  grep -q "^Inst $p " "$work/apt-fresh.log" || fail "$p is not pulled in on an empty system"
done
echo "apt: resolves here and on an empty system ($(grep -c '^Inst ' "$work/apt-fresh.log") packages)"

# Metadata and lintian.
root="$work/root"
dpkg-deb -x "$deb" "$root"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml"
desktop-file-validate "$root/usr/share/applications/$app_id.desktop"
lintian "$deb" >"$work/lintian.log" 2>&1 || true
echo "lintian:"; sed 's/^/  /' "$work/lintian.log"
! grep -q '^E: ' "$work/lintian.log" || fail "lintian reports errors"

# Every library of the program, the module and the helper resolves (the module's own undefined
# symbols are the program's, which exports them).
for f in "$root/usr/bin/ekorvina" "$root$libdir/ekorvina/ekorvina-web.so" "$root$libdir/ekorvina/ekorvina-pdftext"; do
  ! ldd "$f" | grep -q 'not found' || { ldd "$f" >&2; fail "$f misses a library"; }
done

# The program from the temporary root, started from another folder with a home of its own, on
# an X server of its own: its main window appears and it finds its web module.
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 30 display <"$work/displayfd" || fail "the X server did not start"
export DISPLAY=":$display"
# The users' build reads no EKORVINA_* variable: neither a new name nor the test probe takes.
(cd / && EKORVINA_APP_NAME="Renamed by the environment" EKORVINA_TEST_PROBE="$work/probe" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME= XDG_CONFIG_HOME= XDG_CACHE_HOME= \
  QTWEBENGINE_DISABLE_SANDBOX=1 exec "$root/usr/bin/ekorvina" >"$work/app.log" 2>&1) &
app_pid=$!
title=$(sed -n 's/^Name=//p' "$root/usr/share/applications/$app_id.desktop")
window=$(timeout 90 xdotool search --sync --onlyvisible --name "^${title}\$" 2>/dev/null | head -n 1 || true)
[ -n "$window" ] || { cat "$work/app.log" >&2; fail "no window titled $title"; }
xwininfo -id "$window" | grep -q 'Map State: IsViewable' || fail "the main window is not shown"
[ ! -e "$work/probe" ] || fail "the test probe started"
echo "window: \"$title\" $(xwininfo -id "$window" | sed -n 's/ *-geometry //p')"
grep -qF "web module at $root$libdir/ekorvina/ekorvina-web.so" "$work/app.log" \
  || { cat "$work/app.log" >&2; fail "the program did not find its web module"; }
echo "web module: found at $libdir/ekorvina/ekorvina-web.so in the extracted root"
kill "$app_pid"; wait "$app_pid" 2>/dev/null || true; app_pid=
echo "PASS"
