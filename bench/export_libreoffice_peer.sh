#!/usr/bin/env bash
# The XLSX export read by LibreOffice: our fixture workbook converted to CSV with
# `libreoffice --headless --convert-to csv` must hold the same cells as our CSV export of the
# same table. Run by hand where LibreOffice is installed (it is not in scripts/setup); no test
# or CI job runs it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench="${1:-$here/build/bin/ui_export_bench}"
command -v libreoffice >/dev/null || { echo "libreoffice is not installed"; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
QT_QPA_PLATFORM=offscreen "$bench" --write-fixture "$work"
# Text CSV, UTF-8 (76), fields separated by ";" (59), quoted by '"' (34).
start=$(date +%s%N)
libreoffice --headless -env:UserInstallation=file://"$work"/lo --convert-to 'csv:Text - txt - csv (StarCalc):59,34,76' \
  --outdir "$work/lo-out" "$work/fixture.xlsx" >/dev/null
end=$(date +%s%N)
/usr/bin/python3 - "$work/fixture.csv" "$work/lo-out/fixture.csv" <<'PY'
import csv, sys
def rows(path, encoding):
    with open(path, encoding=encoding, newline="") as f:
        return [[c for c in r] for r in csv.reader(f, delimiter=";")]
ours = rows(sys.argv[1], "utf-8-sig")
theirs = rows(sys.argv[2], "utf-8-sig")
# LibreOffice writes no cells after the last filled one.
theirs = [r + [""] * (len(ours[0]) - len(r)) for r in theirs]
if ours != theirs:
    print("differ:\n ours   %r\n theirs %r" % (ours, theirs))
    sys.exit(1)
print("LibreOffice's CSV of our XLSX equals our CSV (%d rows)" % len(ours))
PY
echo "libreoffice --convert-to csv: $(( (end - start) / 1000000 )) ms"
