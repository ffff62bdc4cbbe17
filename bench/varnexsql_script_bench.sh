#!/usr/bin/env bash
# Long scripts through the SQL shell: one CREATE TABLE, COUNT INSERTs (default 50,000) and a
# SELECT COUNT(*), run by varnexsql from standard input, and the same with half the INSERTs.
# Prints both times and the ratio (near 2 when the time grows linearly with the script).
# Usage: bench/varnexsql_script_bench.sh [build folder]   (COUNT and BENCH_DIR may be set)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${TRIVOK_BUILD_DIR:-$here/build}}"
count="${COUNT:-50000}"
[ -x "$build/bin/varnexsql" ] || { echo "No $build/bin/varnexsql: build the target varnexsql first" >&2; exit 1; }
work="$(mktemp -d "${BENCH_DIR:-/tmp}/trivok-sqlbench-XXXXXX")"
trap 'rm -rf "$work"' EXIT

script() {
  echo "CREATE TABLE t (a INTEGER, b VARCHAR(20));"
  seq 1 "$1" | sed "s/.*/INSERT INTO t VALUES (&, 'row &');/"
  echo "SELECT COUNT(*) FROM t;"
}

run() {
  local n="$1" db="$work/db$1"
  mkdir -p "$db"
  script "$n" > "$work/s$n.sql"
  local start end rows
  start=$(date +%s%N)
  rows=$("$build/bin/varnexsql" "$db" < "$work/s$n.sql")
  end=$(date +%s%N)
  [ "$rows" = "$n" ] || { echo "varnexsql counted $rows rows, not $n" >&2; exit 1; }
  echo $(((end - start) / 1000000))
}

half=$((count / 2))
t_half=$(run "$half")
t_full=$(run "$count")
echo "$half INSERTs: $t_half ms"
echo "$count INSERTs: $t_full ms"
ratio=$((t_full * 100 / (t_half > 0 ? t_half : 1)))
printf 'ratio: %d.%02d\n' $((ratio / 100)) $((ratio % 100))
