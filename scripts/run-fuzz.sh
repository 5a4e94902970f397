#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for FUZZ_SECONDS (default 30),
# starting from its seed corpus in fuzz/corpus/. What a run adds to the corpus
# stays in build-fuzz/corpus/ for the next run. A crash, a leak, a hang or a
# failed check of a target saves the input under build-fuzz/artifacts/ and
# makes the whole run fail. One target: scripts/run-fuzz.sh fuzz_text
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${JOBS:-$(nproc)}"

mkdir -p build-fuzz/artifacts
status=0
for target in build-fuzz/bin/fuzz_*; do
  name=$(basename "$target")
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
  work=build-fuzz/corpus/$name
  log=build-fuzz/$name.log
  mkdir -p "$work"
  if "$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="build-fuzz/artifacts/$name-" "$work" "fuzz/corpus/$name" >"$log" 2>&1; then
    runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
    echo "$name: $runs runs in $seconds s, nothing found; corpus beyond the seeds: $(ls "$work" | wc -l) inputs"
  else
    echo "$name: FAILED (input saved in build-fuzz/artifacts/, log $log):"
    grep -E "ERROR|SUMMARY|fuzz check failed|runtime error|Test unit written" "$log" | head -20
    status=1
  fi
done
exit $status
