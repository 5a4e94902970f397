#!/usr/bin/env bash
# Fails when a file under src/ includes a header of a folder above its own.
# The folder order, lowest first, is the one the README's layout section gives;
# a folder may include its own headers and those of any folder below it.
set -euo pipefail
cd "$(dirname "$0")/.."

order=(platform iec60870 runtime capture master iec104 iec101 config sim session conformance report views dialogs app cli)
declare -A rank
for i in "${!order[@]}"; do rank[${order[$i]}]=$i; done

bad=0
while IFS= read -r file; do
  dir=${file#src/}; dir=${dir%%/*}
  if [ -z "${rank[$dir]+x}" ]; then
    echo "check-includes: src/$dir is not in the folder order (add it here and to the README)"
    bad=1; continue
  fi
  while IFS=: read -r line target; do
    [ -n "${rank[$target]+x}" ] || continue
    if [ "${rank[$target]}" -gt "${rank[$dir]}" ]; then
      echo "check-includes: $file:$line includes from $target/, which is above $dir/"
      bad=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[a-z0-9_]+/' "$file" |
           sed -E 's/^([0-9]+):[^"]*"([a-z0-9_]+)\/.*/\1:\2/')
done < <(find src -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

if [ "$bad" -ne 0 ]; then exit 1; fi
echo "check-includes: every include runs down the folder order"
