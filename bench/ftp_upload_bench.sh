#!/usr/bin/env bash
# Small uploads at a peer's speed: 500 files of 50 KB in one ftplib session against mardoc
# (which syncs every file) and, side by side, against vsftpd, each on its own loopback port.
# Installs vsftpd when it is missing (root, Debian). Prints both times and the ratio.
# Usage: bench/ftp_upload_bench.sh [build folder]   (COUNT, SIZE and BENCH_DIR, the folder
# that holds both servers' files, may be set: the time of a sync is the disk's, so
# BENCH_DIR=/dev/shm shows what the servers themselves cost)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${TRIVOK_BUILD_DIR:-$here/build}}"
count="${COUNT:-500}"
size="${SIZE:-51200}"
[ -x "$build/bin/mardoc" ] || { echo "No $build/bin/mardoc: build the target mardoc first" >&2; exit 1; }
if ! command -v vsftpd >/dev/null && [ ! -x /usr/sbin/vsftpd ]; then
  apt-get install -y vsftpd >/dev/null || { apt-get update >/dev/null && apt-get install -y vsftpd >/dev/null; }
fi
vsftpd_bin="$(command -v vsftpd || echo /usr/sbin/vsftpd)"

work="$(mktemp -d "${BENCH_DIR:-/tmp}/trivok-ftpbench-XXXXXX")"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() {
  for _ in $(seq 100); do
    python3 -c "import socket,sys; s=socket.socket(); s.settimeout(1); sys.exit(s.connect_ex(('127.0.0.1',$1)))" && return 0
    sleep 0.05
  done
  echo "Nothing listens on port $1" >&2; exit 1
}

# mardoc, windowless, in its own folder.
mport="$(free_port)"
mkdir -p "$work/mardoc"
cp "$build/bin/mardoc" "$work/mardoc/mardoc"
printf '[Server Parameters]\nUser Name=bench\nPassword=bench-pw\nPort=%s\nListen Address=127.0.0.1\n' \
  "$mport" >"$work/mardoc/mardoc.ini"
(cd "$work/mardoc" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u INVOCATION_ID \
  XDG_RUNTIME_DIR="$work/mardoc" ./mardoc 2>/dev/null) &
pids+=($!)

# vsftpd, anonymous uploads into a folder of the ftp user.
vport="$(free_port)"
mkdir -p "$work/vsftpd/root/up" "$work/vsftpd/empty"
chmod 555 "$work/vsftpd/root"
chown ftp "$work/vsftpd/root/up"
cat >"$work/vsftpd/vsftpd.conf" <<CONF
listen=YES
listen_address=127.0.0.1
listen_port=$vport
background=NO
anonymous_enable=YES
no_anon_password=YES
anon_root=$work/vsftpd/root
write_enable=YES
anon_upload_enable=YES
local_enable=NO
pasv_enable=YES
seccomp_sandbox=NO
secure_chroot_dir=$work/vsftpd/empty
xferlog_enable=NO
CONF
"$vsftpd_bin" "$work/vsftpd/vsftpd.conf" &
pids+=($!)

wait_port "$mport"
wait_port "$vport"
bench="$here/bench/ftp_upload_bench.py"
out_m="$(timeout 300 python3 "$bench" mardoc 127.0.0.1 "$mport" bench bench-pw / "$count" "$size")"
out_v="$(timeout 300 python3 "$bench" vsftpd 127.0.0.1 "$vport" anonymous x up "$count" "$size")"
echo "$out_m" | grep -v '^TIME'
echo "$out_v" | grep -v '^TIME'
tm="$(echo "$out_m" | awk '/^TIME/ {print $3}')"
tv="$(echo "$out_v" | awk '/^TIME/ {print $3}')"
python3 -c "print('ratio mardoc/vsftpd: %.2f (goal: at most 1.5)' % ($tm / $tv))"
