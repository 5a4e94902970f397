#!/usr/bin/env bash
# Runs two builds of orvo-cli against the same deterministic flood of the
# IEC 104 outstation simulator (loopback only), real-time parsing off and on,
# and fails unless both print the same bytes once the parts that differ from
# run to run are masked: the time stamps of the frame lines, the simulator's
# port, the STAT lines that depend on timing, and the master's S-frames
# (when it acknowledges depends on how the frames arrive in its reads). The line saying the master
# started is written by the starting thread while the master thread already
# reports: it is compared where it stands among the output lines only. Without the end of
# initialisation the master's first interrogation waits a second, by when the
# flood (sent right after STARTDT) is over; the counter interrogation follows
# its end at once and no timer interrogates again: the order of the frames is
# fixed.
#
#   scripts/compare-cli-output.sh OLD_BIN_DIR NEW_BIN_DIR [POINTS]
# (a BIN_DIR holds orvo-cli, orvo-outstation and config/, as build/bin does)
set -euo pipefail

old=${1:?usage: compare-cli-output.sh OLD_BIN_DIR NEW_BIN_DIR [POINTS]}
new=${2:?usage: compare-cli-output.sh OLD_BIN_DIR NEW_BIN_DIR [POINTS]}
points=${3:-100000}
work=$(mktemp -d)
sim=""
trap '[ -n "$sim" ] && kill "$sim" 2>/dev/null; rm -rf "$work"' EXIT

# run BIN_DIR PARSE OUT: orvo-cli of BIN_DIR against a fresh flood.
run() {
  local bin=$1 parse=$2 out=$3
  rm -f "$work/port"
  "$new/orvo-outstation" --protocol 104 --listen 127.0.0.1:0 --port-file "$work/port" \
    --flood "$points" --no-end-of-init >/dev/null 2>&1 &
  sim=$!
  for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
  mkdir -p "$work/config"
  cp "$bin/config/"* "$work/config/"
  python3 - "$work/config/protocals.json" "$(cat "$work/port")" <<'PY'
import json, sys
path, port = sys.argv[1], int(sys.argv[2])
root = json.load(open(path, encoding="utf-8"))
root["iec104_master"]["remote_addr"] = "127.0.0.1"
root["iec104_master"]["remote_port"] = port
root["iec104_master"]["polling_interval"] = 0
root["iec104_master"]["polling_kwh_interval"] = 0
json.dump(root, open(path, "w", encoding="utf-8"), ensure_ascii=False)
PY
  local args=(--protocol 104 --config "$work/config" --seconds 4)
  [ "$parse" = on ] && args+=(--parse)
  "$bin/orvo-cli" "${args[@]}" | sed -E \
    -e 's/\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}\]/[TIME]/' \
    -e 's/127\.0\.0\.1:[0-9]+/127.0.0.1:PORT/g' \
    -e '/^MSG blue \[TIME\] 发送>> 68 04 01 00 [0-9A-F]{2} [0-9A-F]{2} $/d' \
    -e '/^STAT (frames_sent_s|bytes_sent) /d' \
    -e '/^STAT [a-z_]*(_per_s|_ms) /d' >"$out.all"
  grep -v '^OUT blue 104 模拟主站已启动$' "$out.all" >"$out" || true
  grep -c '^OUT blue 104 模拟主站已启动$' "$out.all" >>"$out" || true
  kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true
  sim=""
}

status=0
for parse in off on; do
  run "$old" $parse "$work/old.txt"
  run "$new" $parse "$work/new.txt"
  lines=$(wc -l <"$work/new.txt")
  if cmp -s "$work/old.txt" "$work/new.txt"; then
    echo "parse $parse: $points points, $lines lines, identical"
  else
    echo "parse $parse: $points points: the outputs differ"
    diff "$work/old.txt" "$work/new.txt" | head -20
    status=1
  fi
done
exit $status
