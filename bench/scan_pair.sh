#!/usr/bin/env bash
# Whole-process pair: a full default scan by trivok against fusioninventory-inventory on the
# same machine, run alternately. Prints the median wall time of each, their ratio and the
# peak resident memory of trivok.
#   bench/scan_pair.sh [RUNS] [TRIVOK]     (defaults: 7, build/bin/trivok)
# Needs: fusioninventory-agent (Debian package) for the peer, GNU time (/usr/bin/time).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-7}"
trivok="${2:-$here/build/bin/trivok}"
peer="$(command -v fusioninventory-inventory || true)"
[ -x "$trivok" ] || { echo "no trivok at $trivok" >&2; exit 2; }
[ -n "$peer" ] || { echo "fusioninventory-inventory missing (apt-get install fusioninventory-agent)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "GNU time missing (apt-get install time)" >&2; exit 2; }
case "$runs" in ''|*[!0-9]*) echo "RUNS must be a number" >&2; exit 2;; esac

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/scan"

measure() {  # prints "seconds kib" (wall time to the millisecond, peak resident KiB)
  local t0 t1
  t0="$(date +%s%N)"
  /usr/bin/time -f "%M" -o "$work/t" "$@" >/dev/null 2>&1 || true
  t1="$(date +%s%N)"
  echo "$(( (t1 - t0) / 1000000 )).000e-3 $(tail -n 1 "$work/t")" | awk '{printf "%.3f %s\n", $1, $2}'
}
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

: >"$work/ours"; : >"$work/theirs"; : >"$work/peak"
for ((i = 0; i < runs; i++)); do
  rm -f "$work/scan/"*
  read -r s kib < <(measure "$trivok" "$work/scan")
  echo "$s" >>"$work/ours"; echo "$kib" >>"$work/peak"
  read -r s _ < <(measure "$peer")
  echo "$s" >>"$work/theirs"
done
ours="$(median <"$work/ours")"
theirs="$(median <"$work/theirs")"
peak="$(sort -n "$work/peak" | tail -1)"
awk -v o="$ours" -v t="$theirs" -v p="$peak" -v n="$runs" 'BEGIN {
  printf "runs %d\ntrivok median %.3f s\nfusioninventory-inventory median %.3f s\nratio %.3f\ntrivok peak %.1f MiB\n",
         n, o, t, (t > 0 ? o / t : 0), p / 1024 }'
