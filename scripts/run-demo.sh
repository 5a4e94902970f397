#!/usr/bin/env bash
# The demo behind `make run`.
set -euo pipefail
cd "$(dirname "$0")/.."
exec build/bin/orvo-smoke "$@"
