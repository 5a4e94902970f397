#!/usr/bin/env bash
# Rebuilds the fuzz targets' seed corpora (fuzz/corpus/) from real sessions:
# orvo-cli against orvo-outstation over loopback and ptys, with real-time
# parsing on; the frames the master received become the seeds of the receive
# paths. The configuration seeds are the shipped files and variants of them.
# Needs a default build (make build) and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bin
out=fuzz/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp config/protocals.json config/protocals.xml "$work/"

set_params() {  # python statements on d, the parameter document
  python3 - "$work/protocals.json" "$1" <<'PY'
import json, sys
path, code = sys.argv[1], sys.argv[2]
d = json.load(open(path, encoding="utf-8"))
exec(code)
json.dump(d, open(path, "w", encoding="utf-8"), ensure_ascii=False)
PY
}

# capture104 NAME SECONDS "ORVO-CLI ARGS" OUTSTATION ARGS...
capture104() {
  local name=$1 seconds=$2 cliargs=$3; shift 3
  rm -f "$work/port"
  "$bin/orvo-outstation" --protocol 104 --listen 127.0.0.1:0 --port-file "$work/port" "$@" \
    >/dev/null 2>&1 &
  local sim=$!
  for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
  set_params "d['iec104_master']['remote_addr']='127.0.0.1'; d['iec104_master']['remote_port']=$(cat "$work/port")"
  # shellcheck disable=SC2086
  "$bin/orvo-cli" --protocol 104 --config "$work" --seconds "$seconds" --parse $cliargs \
    >"$work/104_$name.log" 2>/dev/null || true
  kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true
}

# capture101 NAME PROTOCOL ADDRESS-LENGTH SECONDS "ORVO-CLI ARGS" OUTSTATION ARGS...
capture101() {
  local name=$1 protocol=$2 len=$3 seconds=$4 cliargs=$5; shift 5
  rm -f "$work/pty"
  "$bin/orvo-outstation" --protocol "$protocol" --pty-link "$work/pty" \
    --link-addr-len "$len" --cot-len "$len" --pub-addr-len "$len" "$@" >/dev/null 2>&1 &
  local sim=$!
  for _ in $(seq 50); do [ -e "$work/pty" ] && break; sleep 0.1; done
  set_params "
for k in ('iec101_master', 'ph101_master'):
    d[k].update(device='$work/pty', link_addr_len=$len, cot_len=$len, pub_addr_len=$len)"
  # shellcheck disable=SC2086
  "$bin/orvo-cli" --protocol "$protocol" --config "$work" --seconds "$seconds" --parse $cliargs \
    >"$work/101_$name.log" 2>/dev/null || true
  kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true
}

capture104 plain 3 "" --points 8
capture104 sequence 3 "" --points 8 --sequence
capture104 withtime 3 "" --points 8 --rate 40 --with-time
capture104 commands 4 "--do ci --do clock --do select:1:1 --do execute --do setpoint:2:12.5" --points 8
capture104 refused 3 "--do select:1:0" --points 4 --select refuse --setpoint refuse
capture104 flood 2 "" --points 2 --flood 300
capture101 balanced ph101 2 4 "" --yx 8 --yc 4 --ym 2
capture101 balanced_commands ph101 2 5 "--do select:1:1 --do execute --do setpoint:2:3.5" \
  --sq --spontaneous-ms 200 --test-frame-ms 500
capture101 balanced_short ph101 1 4 "" --sq
capture101 unbalanced iec101 2 4 "" --yx 8 --yc 4 --ym 2
capture101 unbalanced_commands iec101 2 5 "--do ci --do clock --do select:1:1" --sq --spontaneous-ms 200
capture101 unbalanced_short iec101 1 4 "--do select:1:1" --ack-e5 --double-status

# Only the corpora made here are remade; the hand-made ones (captures, the
# stations' requests) stay as they are.
for target in fuzz_iec104_receive fuzz_iec101_receive fuzz_catalog fuzz_params fuzz_settings \
    fuzz_point_descriptions fuzz_text; do
  rm -rf "${out:?}/$target"
  mkdir -p "$out/$target"
done
python3 - "$work" "$out" <<'PY'
import glob, os, re, sys
work, out = sys.argv[1], sys.argv[2]
received = re.compile(r"^MSG red \[[^\]]*\] 接收>> ((?:[0-9A-F]{2} ?)+)\s*$")

def frames(log):
    for line in open(log, encoding="utf-8", errors="replace"):
        m = received.match(line)
        if m:
            yield bytes.fromhex(m.group(1))

def write(target, name, data):
    with open(os.path.join(out, target, name), "wb") as f:
        f.write(data)

# 104: settings byte (bit 0 parsing, bits 1-3 bases, bits 4-7 read size), then the bytes.
for log in sorted(glob.glob(os.path.join(work, "104_*.log"))):
    name = os.path.basename(log)[4:-4]
    stream = b"".join(frames(log))
    write("fuzz_iec104_receive", name, bytes([0x01]) + stream)
    write("fuzz_iec104_receive", name + "_pieces", bytes([2 << 4]) + stream)

# 101: byte 0 (bit 0 balanced, bit 1 parsing, bits 2-4 one-octet fields), byte 1 read size.
for log in sorted(glob.glob(os.path.join(work, "101_*.log"))):
    name = os.path.basename(log)[4:-4]
    stream = b"".join(frames(log))
    settings = (1 if name.startswith("balanced") else 0) | 0x02
    if name.endswith("_short"):
        settings |= 0x04 | 0x08 | 0x10
    write("fuzz_iec101_receive", name, bytes([settings, 0]) + stream)
    write("fuzz_iec101_receive", name + "_pieces", bytes([settings & ~0x02, 5]) + stream)
PY

cp config/protocals.xml "$out/fuzz_catalog/shipped.xml"
python3 - "$out" <<'PY'
import os, re, sys
out = sys.argv[1]
xml = open("config/protocals.xml", encoding="utf-8").read()
# One protocol with every editor kind, numbers in hexadecimal and beyond 32 bits.
one = re.search(r"<protocal .*?</protocal>", xml, re.S).group(0)
small = ('<?xml version="1.0" encoding="UTF-8"?>\n<protocals>\n' + one + '\n'
         '<protocal name="x" index="0x7" ping="0" start="4294967297" data_key="x">'
         '<item caption="a" data_key="a" data_type="int_select" def_value="1">'
         '<select caption="one" value="1"/><select caption="two" value="0x2"/></item>'
         '<item caption="b" data_key="b" data_type="float_edit" def_value="1.5"/>'
         '<item caption="c" data_type="other_button"/></protocal>\n</protocals>\n')
open(os.path.join(out, "fuzz_catalog", "small.xml"), "w", encoding="utf-8").write(small)

params = open("config/protocals.json", encoding="utf-8").read()
open(os.path.join(out, "fuzz_params", "shipped.json"), "w", encoding="utf-8").write(params)
odd = ('{"iec104_master": {"remote_addr": "127.0.0.1", "remote_port": "2404x", "k": 12.9, '
       '"w": true, "t1": null, "yx_base_ddr": -1, "pub_addr": 70000},\n'
       ' "iec101_master": {"link_addr_len": 3, "baud_rate": "9600", "device": 5, "parity": [1]},\n'
       ' "ph101_master": 7, "extra": {"kept": [1, 2.5e300, "\\u4e2d"]}}\n')
open(os.path.join(out, "fuzz_params", "odd_types.json"), "w", encoding="utf-8").write(odd)

for name, text in [("on", '{\r\n   "realtime_parse" : true\r\n}\r\n'),
                   ("number", '{"realtime_parse": 0}'),
                   ("bom_null", '\ufeff{"realtime_parse": null}'),
                   ("string", '{"realtime_parse": "no"}')]:
    open(os.path.join(out, "fuzz_settings", name + ".json"), "w", encoding="utf-8").write(text)

csv = '点号,描述\r\n1,主变高压侧开关\r\n2,"母线PT,A相"\r\n3, "说""明"" "\r\n-5,负数\r\n7\r\n'
open(os.path.join(out, "fuzz_point_descriptions", "utf8.csv"), "wb").write(csv.encode("utf-8"))
open(os.path.join(out, "fuzz_point_descriptions", "gbk.csv"), "wb").write(csv.encode("gbk"))
open(os.path.join(out, "fuzz_point_descriptions", "bom.csv"), "wb").write(
    b"\xef\xbb\xbf" + "点号,描述\n10,遥测 Ua\n".encode("utf-8"))

text = "104 模拟主站已启动\r\n遥信 遥测 遥脉\n"
open(os.path.join(out, "fuzz_text", "utf8.txt"), "wb").write(text.encode("utf-8"))
open(os.path.join(out, "fuzz_text", "gbk.txt"), "wb").write(text.encode("gbk"))
open(os.path.join(out, "fuzz_text", "bom.txt"), "wb").write(b"\xef\xbb\xbf" + text.encode("utf-8"))
open(os.path.join(out, "fuzz_text", "mixed.txt"), "wb").write(
    "点号".encode("utf-8") + "描述".encode("gbk") + b"\xed\xa0\x80\xf4\x90\x80\x80\xc0\xaf\r\r\n")
PY
echo "seed corpora written to $out:"
for d in "$out"/*; do echo "  $(basename "$d"): $(ls "$d" | wc -l) files"; done
