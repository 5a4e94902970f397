#!/usr/bin/env bash
# The demo behind `make run`.
#   scripts/run-demo.sh [SECONDS] [PROTOCOL]   (defaults: 12 s, 104)
# With a display (DISPLAY or WAYLAND_DISPLAY set) it opens the Orvo window with
# the outstation simulator running inside it as the device: press Start
# (F5) and the link comes up at once. Without one it says so and runs the
# headless demo: the simulator and orvo-cli against it for SECONDS.
# PROTOCOL 104: the simulator listens on 127.0.0.1:2404, where the shipped
#   build/bin/config/protocals.json points the 104 master.
# PROTOCOL ph101 or iec101: the balanced or unbalanced 101 simulator serves a
#   pty; the master opens it through the `device` key of a copy of the shipped
#   parameter file.
# TLS=1 (104 only): the simulator speaks TLS with mutual authentication and
#   the master uses it through a copy of the parameters; the certificates are
#   made at first use in build/tls-demo (scripts/make-demo-certs.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

BIN=${ORVO_BIN:-build/bin}
SECONDS_TO_RUN=${1:-12}
PROTOCOL=${2:-${PROTOCOL:-104}}
PORT=2404
CONFIG="$BIN/config"

case "$PROTOCOL" in
    104 | ph101 | iec101) ;;
    *) echo "run-demo: PROTOCOL must be 104, ph101 or iec101" >&2; exit 2 ;;
esac
TLS=${TLS:-0}
SIM_TLS=()
if [[ "$TLS" == 1 ]]; then
    if [[ "$PROTOCOL" != 104 ]]; then
        echo "run-demo: TLS=1 is for the 104 master only" >&2
        exit 2
    fi
    CERTS="$(cd "$BIN/.." && pwd)/tls-demo"
    bash scripts/make-demo-certs.sh "$CERTS"
    SIM_TLS=(--tls-cert "$CERTS/outstation.crt" --tls-key "$CERTS/outstation.key"
        --tls-ca "$CERTS/ca.crt" --tls-require-client-cert)
    # The master's TLS parameters go into a copy of the shipped configuration
    # (the saved parameters beside the binaries may predate the TLS keys);
    # neither file is changed.
    TLS_CONFIG=$(mktemp -d)
    mkdir -p "$TLS_CONFIG/config"
    cp config/protocals.json config/protocals.xml "$TLS_CONFIG/config/"
    sed -i -e 's#"tls_enabled" : 0#"tls_enabled" : 1#' \
        -e 's#"tls_ca" : ""#"tls_ca" : "'"$CERTS/ca.crt"'"#' \
        -e 's#"tls_cert" : ""#"tls_cert" : "'"$CERTS/master.crt"'"#' \
        -e 's#"tls_key" : ""#"tls_key" : "'"$CERTS/master.key"'"#' \
        -e 's#"tls_peer_name" : ""#"tls_peer_name" : "outstation.demo"#' \
        "$TLS_CONFIG/config/protocals.json"
    # A demo that ran in the clear while saying TLS would be worse than none.
    if ! grep -q '"tls_enabled" : 1' "$TLS_CONFIG/config/protocals.json"; then
        echo "run-demo: could not switch TLS on in the copy of config/protocals.json" >&2
        exit 1
    fi
    CONFIG="$TLS_CONFIG/config"
    if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]] && [[ -x "$BIN/orvo" ]]; then
        # The window against the simulator in a process of its own, which speaks TLS.
        "$BIN/orvo-outstation" --protocol 104 --listen "127.0.0.1:$PORT" --points 8 --rate 4 \
            --with-time --all-types --execute terminate "${SIM_TLS[@]}" &
        SIM_PID=$!
        trap 'kill "$SIM_PID" 2>/dev/null || true; rm -rf "$TLS_CONFIG"' EXIT
        "$BIN/orvo" --protocol 104 --config "$CONFIG"
        exit $?
    fi
fi
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
    if [[ ! -x "$BIN/orvo" ]]; then
        echo "run-demo: $BIN/orvo is missing; run 'make build' first" >&2
        exit 2
    fi
    if [[ "$PROTOCOL" == 104 ]]; then
        exec "$BIN/orvo" --simulator --protocol 104
    fi
    # The 101 masters open the simulator's pty through a copy of the parameters.
    WORK=$(mktemp -d)
    trap 'rm -rf "$WORK"' EXIT
    mkdir -p "$WORK/config"
    cp "$CONFIG"/* "$WORK/config/"
    sed -i 's#"device" : ""#"device" : "'"$WORK/ttyOrvo"'"#' "$WORK/config/protocals.json"
    "$BIN/orvo" --simulator --protocol "$PROTOCOL" --config "$WORK/config"
    exit $?
fi
echo "run-demo: no display (DISPLAY and WAYLAND_DISPLAY are unset); running the headless demo instead"

for program in "$BIN/orvo-outstation" "$BIN/orvo-cli"; do
    if [[ ! -x "$program" ]]; then
        echo "run-demo: $program is missing; run 'make build' first" >&2
        exit 2
    fi
done
if [[ "$PROTOCOL" == 104 ]] && ! grep -q '"remote_port" *: *'"$PORT" "$CONFIG/protocals.json" 2>/dev/null; then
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
    rm -rf "$WORK" "${TLS_CONFIG:-}"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

CLI_CONFIG=()
if [[ "$TLS" == 1 ]]; then CLI_CONFIG=(--config "$CONFIG"); fi
if [[ "$PROTOCOL" == 104 ]]; then
    READY="listening on"
    "$BIN/orvo-outstation" --protocol 104 --listen "127.0.0.1:$PORT" --points 8 --rate 4 \
        --with-time --all-types --execute terminate "${SIM_TLS[@]}" >"$WORK/outstation.log" 2>&1 &
else
    READY="outstation on"
    LINK="$WORK/ttyOrvo"
    mkdir -p "$WORK/config"
    cp "$CONFIG"/* "$WORK/config/"
    sed -i 's#"device" : ""#"device" : "'"$LINK"'"#' "$WORK/config/protocals.json"
    CLI_CONFIG=(--config "$WORK/config")
    "$BIN/orvo-outstation" --protocol "$PROTOCOL" --pty-link "$LINK" \
        --params "$WORK/config/protocals.json" --spontaneous-ms 2000 --all-types \
        >"$WORK/outstation.log" 2>&1 &
fi
SIM_PID=$!

# Wait until it serves (or has died, for example because the port is taken).
for _ in $(seq 1 100); do
    if grep -q "$READY" "$WORK/outstation.log" 2>/dev/null; then break; fi
    if ! kill -0 "$SIM_PID" 2>/dev/null; then
        echo "run-demo: the outstation simulator did not start:" >&2
        cat "$WORK/outstation.log" >&2
        exit 1
    fi
    sleep 0.1
done
if ! grep -q "$READY" "$WORK/outstation.log"; then
    echo "run-demo: the outstation simulator is not serving after 10 s" >&2
    exit 1
fi
head -n 1 "$WORK/outstation.log"

status=0
"$BIN/orvo-cli" --protocol "$PROTOCOL" "${CLI_CONFIG[@]}" --seconds "$SECONDS_TO_RUN" --parse \
    --do clock --do select:0:1 --do execute --do setpoint:0:12.5 --do ci \
    --points-csv "$WORK/points.csv" || status=$?

echo
echo "Point tables at the end of the run (kind,point,value,quality,cause,time):"
cat "$WORK/points.csv" 2>/dev/null || true
exit "$status"
