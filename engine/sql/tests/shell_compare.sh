#!/usr/bin/env bash
# shell_compare.sh VARNEXSQL SCRIPT: runs the script through varnexsql on a fresh folder and
# through sqlite3 -list; their outputs must be byte-identical and both must succeed. sqlite3
# reads "TOP n" as "LIMIT n".
set -euo pipefail
shell="$1"
script="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/db"
timeout 60 "$shell" "$work/db" < "$script" > "$work/ours.txt"
sed -E 's/\bTOP ([0-9]+)/LIMIT \1/g' "$script" | timeout 60 sqlite3 -list :memory: > "$work/peer.txt"
diff -u "$work/peer.txt" "$work/ours.txt"
test -s "$work/ours.txt"
