#!/usr/bin/env bash
# Remakes tests/config/data/point_list_office.xlsx from its flat OpenDocument
# source with LibreOffice's headless converter: a workbook written by another
# program than the one Orvo writes with (shared strings with rich-text runs,
# cell styles and number formats, numbers stored as text, a formula).
# Needs libreoffice-calc-nogui; the tests read the checked-in result.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
HOME="$out" soffice --headless --norestore --convert-to xlsx --outdir "$out" \
  tests/config/data/point_list_office.fods
cp "$out/point_list_office.xlsx" tests/config/data/point_list_office.xlsx
