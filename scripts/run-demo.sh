#!/usr/bin/env bash
# The demo behind `make run`: the IEC 104 outstation simulator on 127.0.0.1
# and the headless master against it, with the shipped configuration
# (build/bin/config/protocals.json points at 127.0.0.1:2404).
#   scripts/run-demo.sh [SECONDS]   (default 12)
set -euo pipefail
cd "$(dirname "$0")/.."

BIN=${ORVO_BIN:-build/bin}
SECONDS_TO_RUN=${1:-12}
PORT=2404
CONFIG="$BIN/config"

for program in "$BIN/orvo-outstation" "$BIN/orvo-cli"; do
    if [[ ! -x "$program" ]]; then
        echo "run-demo: $program is missing; run 'make build' first" >&2
        exit 2
    fi
done
if ! grep -q '"remote_port" *: *'"$PORT" "$CONFIG/protocals.json" 2>/dev/null; then
    echo "run-demo: $CONFIG/protocals.json does not point the 104 master at port $PORT" >&2
    exit 2
fi

WORK=$(mktemp -d)
SIM_PID=""
cleanup() {
    if [[ -n "$SIM_PID" ]] && kill -0 "$SIM_PID" 2>/dev/null; then
        kill "$SIM_PID" 2>/dev/null || true
        wait "$SIM_PID" 2>/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$BIN/orvo-outstation" --protocol 104 --listen "127.0.0.1:$PORT" --points 8 --rate 4 \
    --with-time --execute terminate >"$WORK/outstation.log" 2>&1 &
SIM_PID=$!

# Wait until it listens (or has died, for example because the port is taken).
for _ in $(seq 1 100); do
    if grep -q "listening on" "$WORK/outstation.log" 2>/dev/null; then break; fi
    if ! kill -0 "$SIM_PID" 2>/dev/null; then
        echo "run-demo: the outstation simulator did not start:" >&2
        cat "$WORK/outstation.log" >&2
        exit 1
    fi
    sleep 0.1
done
if ! grep -q "listening on" "$WORK/outstation.log"; then
    echo "run-demo: the outstation simulator is not listening after 10 s" >&2
    exit 1
fi
head -n 1 "$WORK/outstation.log"

status=0
"$BIN/orvo-cli" --protocol 104 --seconds "$SECONDS_TO_RUN" --parse \
    --do gi --do clock --do select:0:1 --do execute --do setpoint:0:12.5 --do ci \
    --points-csv "$WORK/points.csv" || status=$?

echo
echo "Point tables at the end of the run (kind,point,value):"
cat "$WORK/points.csv" 2>/dev/null || true
exit "$status"
