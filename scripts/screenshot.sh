#!/usr/bin/env bash
# Renders the README's screenshot: the Orvo window during a run against its
# built-in outstation simulator, under a virtual X server.
#   scripts/screenshot.sh [OUTPUT [ORVO OPTIONS...]]   (default: docs/orvo-window.png)
# The options go to orvo as they are, e.g. --trend 1:4,1:5 --stats, or
# --conformance (the conformance tab after a run; the master is not started,
# since the simulator serves one master at a time).
# Needs a build (make build) and xvfb-run (scripts/setup-deps.sh installs it).
set -euo pipefail
cd "$(dirname "$0")/.."

BIN=${ORVO_BIN:-build/bin}
OUT=${1:-docs/orvo-window.png}
shift || true
if [[ ! -x "$BIN/orvo" ]]; then
    echo "screenshot: $BIN/orvo is missing; run 'make build' first" >&2
    exit 2
fi
if ! command -v xvfb-run >/dev/null; then
    echo "screenshot: xvfb-run is missing; run scripts/setup-deps.sh" >&2
    exit 2
fi

start=--start
for option in "$@"; do
    if [[ "$option" == --conformance ]]; then start=""; fi
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$(dirname "$OUT")"

# A copy of the shipped configuration on a port of its own, so that a demo
# already running on 2404 does not get in the way; another port if it is taken.
for attempt in 1 2 3; do
    rm -rf "$WORK/config"
    cp -r "$BIN/config" "$WORK/config"
    port=$((20000 + RANDOM % 40000))
    sed -i 's#"remote_port" : [0-9]*#"remote_port" : '"$port"'#' "$WORK/config/protocals.json"
    if xvfb-run -a -s "-screen 0 1600x1000x24" "$BIN/orvo" --simulator $start --parse \
        --config "$WORK/config" --layout "$WORK/orvo.xml" --grab "$OUT" --grab-delay 4000 "$@"; then
        echo "screenshot: wrote $OUT"
        exit 0
    fi
    echo "screenshot: attempt $attempt failed" >&2
done
exit 1
