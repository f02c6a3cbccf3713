#!/bin/sh
# The cost of round trips: a loopback pyftpdlib behind the latency proxy (a round trip on
# every chunk of control and data, and TCP's handshake on every new connection), with the
# windows, curl, lftp and wget in the same run. Prints the connect, a batch of small files each
# way, and a large file each way, then the ratios of the faster peer's time to ours.
#
# Usage: bench/wan.sh [RTT_MS]   (default 40; runs as root, like the test suite)
# SMALL_COUNT (100) files of 4 KiB, BIG_MIB (50), ROUNDS (3: medians are printed); BENCH_BUILD
# takes the programs from that build folder instead of building build-bench.
set -eu
rtt_ms=${1:-40}
rounds=${ROUNDS:-3}
small_count=${SMALL_COUNT:-100}
big_mib=${BIG_MIB:-50}
cd "$(dirname "$0")/.."
. bench/wan_common.sh
bench_programs gui_transfer_bench
gui=$built/bench/gui_transfer_bench

root="$base/root" local="$base/local"
mkdir -p "$root/small" "$root/up" "$local/small" "$local/up"
i=0
while [ $i -lt "$small_count" ]; do
    head -c 4096 /dev/urandom > "$root/small/$(printf 'f%04d' $i)"
    i=$((i + 1))
done
cp "$root"/small/* "$local/up/"
head -c "$((big_mib * 1024 * 1024))" /dev/urandom > "$root/big.bin"
cp "$root/big.bin" "$local/source.bin"

bench_servers "$root"
port=$proxy_port
url="ftp://127.0.0.1:$port"

# The windows: prints "SESSION_S CONNECT_S TRANSFER_S" (see gui_transfer_bench.cpp).
windows() {
    QT_QPA_PLATFORM=offscreen "$gui" "$1" 127.0.0.1 "$port" "$user" "$password" "$2" "$3" ${4:+"$4"} \
        > "$base/out" 2> "$base/err" || { echo "windows $*:"; cat "$base/err"; exit 1; }
    cut -d' ' -f2- "$base/out"
}

one_round() {
    # Connect: to the login folder listed.
    echo "connect-lftp $(timed lftp -e "$lftp_login; cls -1 /; bye" -u "$user,$password" -p "$port" 127.0.0.1)"
    echo "connect-curl $(timed curl -sS -o /dev/null -u "$user:$password" "$url/")"

    # Small files down: the windows from the press on Download, the peers whole.
    fresh "$local/small"
    set -- $(windows download "$local/small" '*' /small/)
    echo "connect-ours $2"
    echo "small-down-ours $3"
    same "$root/small" "$local/small" windows
    fresh "$local/small"
    echo "small-down-wget $(timed wget -q -r -nH --cut-dirs=1 -P "$local/small" "ftp://$user:$password@127.0.0.1:$port/small/")"
    same "$root/small" "$local/small" wget
    fresh "$local/small"
    echo "small-down-lftp $(timed lftp -e "$lftp_login; mirror --parallel=1 /small $local/small; bye" -u "$user,$password" -p "$port" 127.0.0.1)"
    same "$root/small" "$local/small" lftp

    # Small files up.
    fresh "$root/up"
    set -- $(windows upload "$local/up" '*' /up/)
    echo "small-up-ours $3"
    same "$local/up" "$root/up" windows
    fresh "$root/up"
    echo "small-up-lftp $(timed lftp -e "$lftp_login; mirror -R --parallel=1 $local/up /up; bye" -u "$user,$password" -p "$port" 127.0.0.1)"
    same "$local/up" "$root/up" lftp

    # One large file each way: the windows from the press on Connect, as curl logs in too.
    fresh "$local/big"
    set -- $(windows download "$local/big" big.bin)
    echo "big-down-ours $1"
    echo "big-down-ours-transfer $3"
    cmp -s "$root/big.bin" "$local/big/big.bin" || { echo "windows: big.bin differs"; exit 1; }
    echo "big-down-curl $(timed curl -sS -o "$local/big/big.bin" -u "$user:$password" "$url/big.bin")"
    cmp -s "$root/big.bin" "$local/big/big.bin" || { echo "curl: big.bin differs"; exit 1; }
    rm -f "$root/source.bin"
    set -- $(windows upload "$local" source.bin)
    echo "big-up-ours $1"
    echo "big-up-ours-transfer $3"
    cmp -s "$local/source.bin" "$root/source.bin" || { echo "windows: source.bin differs"; exit 1; }
    rm -f "$root/source.bin"
    echo "big-up-curl $(timed curl -sS -T "$local/source.bin" -u "$user:$password" "$url/source.bin")"
    cmp -s "$local/source.bin" "$root/source.bin" || { echo "curl: source.bin differs"; exit 1; }
    rm -f "$root/source.bin"
}

r=0
: > "$base/figures"
while [ $r -lt "$rounds" ]; do one_round >> "$base/figures"; r=$((r + 1)); done

echo "pyftpdlib behind a ${rtt_ms} ms round trip, $rounds rounds, medians (seconds; rt = round trips):"
for name in connect-ours connect-lftp connect-curl small-down-ours small-down-wget small-down-lftp \
    small-up-ours small-up-lftp big-down-ours big-down-ours-transfer big-down-curl big-up-ours \
    big-up-ours-transfer big-up-curl; do
    secs=$(median "$name")
    printf '%-22s %7s s %7s rt\n' "$name" "$secs" "$(awk -v s="$secs" -v r="$rtt_ms" 'BEGIN { printf "%.1f", s * 1000 / r }')"
done
per_file() { awk -v s="$1" -v n="$small_count" -v r="$rtt_ms" 'BEGIN { printf "%.2f", s * 1000 / n / r }'; }
down=$(median small-down-ours) up=$(median small-up-ours)
echo "wan-small-ratio download=$(ratio "$(faster "$(median small-down-wget)" "$(median small-down-lftp)")" "$down")" \
    "upload=$(ratio "$(median small-up-lftp)" "$up")"
echo "rtt-per-file download=$(per_file "$down") upload=$(per_file "$up")"
# Ours from the press on Connect pays the login folder's listing too, which curl does not; ours
# from the press on Download pays no login, which curl does: the truth lies between the two.
echo "wan-big-ratio download=$(ratio "$(median big-down-curl)" "$(median big-down-ours)")" \
    "upload=$(ratio "$(median big-up-curl)" "$(median big-up-ours)")" \
    "(from the press on Download: download=$(ratio "$(median big-down-curl)" "$(median big-down-ours-transfer)")" \
    "upload=$(ratio "$(median big-up-curl)" "$(median big-up-ours-transfer)"))"
echo "wan-connect-ratio lftp=$(ratio "$(median connect-lftp)" "$(median connect-ours)")" \
    "curl=$(ratio "$(median connect-curl)" "$(median connect-ours)")"
