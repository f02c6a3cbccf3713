#!/bin/sh
# Downloads a file (1024 MiB by default) over explicit TLS from a loopback vsftpd with
# Quillon's engine and with curl --ssl-reqd, in the same run (several rounds, medians), and
# prints `tls-ratio download=D`: curl's time divided by ours.
#
# Usage: bench/compare_tls.sh [SIZE_MIB]   (runs as root, like the test suite)
set -eu
size_mib=${1:-1024}
rounds=${ROUNDS:-3}
cd "$(dirname "$0")/.."
scripts/deps bench
BUILD_DIR=build-bench TARGET=transfer_bench scripts/build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUILLON_GUI=ON > /dev/null
ours=build-bench/bench/transfer_bench

tmp=/tmp
if [ -d /dev/shm ] && [ "$(df -Pk /dev/shm | awk 'NR == 2 { print $4 }')" -gt $((size_mib * 1024 * 3)) ]; then tmp=/dev/shm; fi
base=$(mktemp -d "$tmp/quillon-bench-tls.XXXXXX")
chmod 755 "$base"
root="$base/root"
mkdir -p "$root" "$base/local"
user=bench password="bench-$$"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$root/big.bin"
chown -R 4242:4242 "$root"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost \
    -keyout "$base/server.pem" -out "$base/server.crt" 2> /dev/null
cat "$base/server.crt" >> "$base/server.pem"

QUILLON_TLS_CERT="$base/server.pem" tests/servers/vsftpd_server.sh "$root" "$user" "$password" "$port" 4242 \
    > "$base/vsftpd.log" 2>&1 &
server=$!
cleanup() { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$base"; }
trap cleanup EXIT INT TERM
i=0
until curl -s -k --ssl-reqd --max-time 1 "ftp://localhost:$port/" -u "$user:$password" > /dev/null 2>&1; do
    i=$((i + 1)); [ $i -lt 100 ] || { echo "vsftpd did not start"; cat "$base/vsftpd.log"; exit 1; }
    sleep 0.1
done

measure() {
    /usr/bin/time -f "%e %M" -o "$base/time" "$@" > /dev/null 2> "$base/err" || { cat "$base/err"; exit 1; }
    cmp -s "$root/big.bin" "$base/local/got.bin" || { echo "$1: downloaded file differs"; exit 1; }
    rm -f "$base/local/got.bin"
    cat "$base/time"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "Downloading $size_mib MiB over explicit TLS from loopback vsftpd, $rounds rounds, medians:"
: > "$base/quillon" ; : > "$base/curl"
r=0
while [ $r -lt "$rounds" ]; do
    QUILLON_BENCH_TRUST_ANY=1 measure "$ours" download ftpes://localhost "$port" "$user" "$password" /big.bin \
        "$base/local/got.bin" >> "$base/quillon"
    measure curl -sS -k --ssl-reqd --ftp-pasv -o "$base/local/got.bin" -u "$user:$password" \
        "ftp://localhost:$port/big.bin" >> "$base/curl"
    r=$((r + 1))
done
for tool in quillon curl; do
    secs=$(cut -d' ' -f1 "$base/$tool" | median)
    kib=$(cut -d' ' -f2 "$base/$tool" | median)
    mbs=$(awk -v s="$secs" -v m="$size_mib" 'BEGIN { printf "%.0f", (s > 0 ? m * 1.048576 / s : 0) }')
    printf '%-8s download %8s s %6s MB/s  peak %6s KiB\n' "$tool" "$secs" "$mbs" "$kib"
    echo "$secs" > "$base/$tool.median"
done
awk -v q="$(cat "$base/quillon.median")" -v c="$(cat "$base/curl.median")" \
    'BEGIN { printf "tls-ratio download=%.2f\n", (q > 0 ? c / q : 0) }'
