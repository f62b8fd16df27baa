#!/usr/bin/env bash
# Sets up the machine, builds, starts the bundled demo service and runs the client against it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
BUILD_DIR=$(cd "${EKORVINA_BUILD_DIR:-build}" && pwd)
PORT=${EKORVINA_DEMO_PORT:-8443}

if [ -x "$BUILD_DIR/tools/service/ekorvina-service" ]; then
  DEMO_DIR="$BUILD_DIR/demo-service"
  mkdir -p "$DEMO_DIR"
  # EKORVINA_DEMO_REVISED=1: the full books' second edition, to try an update.
  REVISED=()
  [ "${EKORVINA_DEMO_REVISED:-0}" = 1 ] && REVISED=(--revised)
  "$BUILD_DIR/tools/service/ekorvina-service" --port "$PORT" --data "$DEMO_DIR" "${REVISED[@]}" \
    >"$DEMO_DIR/service.log" 2>&1 &
  SERVICE_PID=$!
  trap 'kill $SERVICE_PID 2>/dev/null || true' EXIT
  # The first start draws the demo covers and PDFs, which takes a few seconds.
  for _ in $(seq 1 600); do
    [ -f "$DEMO_DIR/ca.pem" ] && grep -q 'https://' "$DEMO_DIR/service.log" && break
    sleep 0.1
  done
  export EKORVINA_EXTRA_CA_FILE="$DEMO_DIR/ca.pem"
  export EKORVINA_API_BASE_URL="https://localhost:$PORT/api"
  export EKORVINA_SERVICE_WEB_URL="https://localhost:$PORT"
  export EKORVINA_DEFAULT_LIBRARY_URL="https://localhost:$PORT/library"
  export EKORVINA_CONNECTION_TEST_HOST=127.0.0.1
  export EKORVINA_CONNECTION_TEST_PORT=$((PORT + 1))
fi

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running under Xvfb (set DISPLAY to see the window)." >&2
  xvfb-run -a -s "-screen 0 1600x1200x24" "$BUILD_DIR/app/ekorvina"
else
  "$BUILD_DIR/app/ekorvina"
fi
