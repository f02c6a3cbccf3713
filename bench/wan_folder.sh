#!/bin/sh
# Whole-folder downloads: a folder of many small files in subfolders from a loopback pyftpdlib,
# moved by the folder job (folder_bench) beside lftp mirror and wget -r in the same run. Behind
# the latency proxy, ours on 2 and 4 connections against lftp's --parallel=2 and 4; on loopback
# without it, ours on its default 2 against lftp mirror and wget -r as they come. Every copy is
# checked with diff -r. Prints the medians and the ratios of the peers' times to ours.
#
# Usage: bench/wan_folder.sh [RTT_MS]   (default 40; runs as root, like the test suite)
# FOLDER_FILES (1000) files of 4 KiB spread over FOLDER_DIRS (10) subfolders, ROUNDS (3:
# medians are printed); BENCH_BUILD takes the programs from that build folder instead of
# building build-bench.
set -eu
rtt_ms=${1:-40}
rounds=${ROUNDS:-3}
folder_files=${FOLDER_FILES:-1000}
folder_dirs=${FOLDER_DIRS:-10}
cd "$(dirname "$0")/.."
scripts/deps bench
# BENCH_BUILD names a build folder to take the programs from as they are (the tests' build, say).
built=${BENCH_BUILD:-build-bench}
if [ -z "${BENCH_BUILD:-}" ]; then
    for target in folder_bench quillon_fault_proxy; do
        BUILD_DIR=build-bench TARGET=$target scripts/build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUILLON_GUI=ON > /dev/null
    done
fi
folder_bench=$built/bench/folder_bench
proxy_program=$built/bench/quillon_fault_proxy
[ -x "$proxy_program" ] || proxy_program=$built/tests/quillon_fault_proxy

base=$(mktemp -d /tmp/quillon-wan-folder.XXXXXX)
chmod 755 "$base"
root="$base/root" local="$base/local"
mkdir -p "$root/tree" "$local"
user=bench password="bench-$$"
d=0
while [ $d -lt "$folder_dirs" ]; do
    mkdir "$root/tree/$(printf 'd%02d' $d)"
    d=$((d + 1))
done
i=0
while [ $i -lt "$folder_files" ]; do
    head -c 4096 /dev/urandom > "$root/tree/$(printf 'd%02d/f%05d' $((i % folder_dirs)) $i)"
    i=$((i + 1))
done

server="" proxy=""
cleanup() {
    for p in $proxy $server; do kill "$p" 2> /dev/null || true; wait "$p" 2> /dev/null || true; done
    rm -rf "$base"
}
trap cleanup EXIT INT TERM
/usr/bin/python3 tests/servers/pyftpd_server.py "$root" "$user" "$password" > "$base/server.port" 2> "$base/server.log" &
server=$!
# Waits for a program's first line (its port) in the file.
port_in() {
    i=0
    until [ -s "$1" ]; do
        i=$((i + 1)); [ $i -lt 100 ] || { echo "$2 did not start"; cat "$base/server.log" "$base/proxy.log" 2> /dev/null; exit 1; }
        sleep 0.1
    done
    sed 1q "$1"
}
direct_port=$(port_in "$base/server.port" pyftpdlib)
"$proxy_program" --upstream "127.0.0.1:$direct_port" --rtt-ms "$rtt_ms" \
    > "$base/proxy.port" 2> "$base/proxy.log" < /dev/null &
proxy=$!
proxy_port=$(port_in "$base/proxy.port" "the proxy")
lftp_login="set ftp:ssl-allow no; set net:max-retries 1; set xfer:clobber on"

# Runs a command under /usr/bin/time; prints its seconds. What fails is told on stderr, as
# the rounds' output goes to the figures.
timed() {
    /usr/bin/time -f "%e" -o "$base/time" "$@" > /dev/null 2> "$base/err" || { echo "$1:" >&2; cat "$base/err" >&2; exit 1; }
    cat "$base/time"
}
# Ours: prints the seconds from the start of the walk to the end (see folder_bench.cpp).
ours() { # PORT CONNECTIONS
    "$folder_bench" 127.0.0.1 "$1" "$user" "$password" /tree "$local/ours" "$2" \
        > "$base/out" 2> "$base/err" || { echo "folder_bench $*:" >&2; cat "$base/err" >&2; exit 1; }
    cat "$base/out"
}
lftp_mirror() { # PORT [MIRROR OPTION]
    timed lftp -e "$lftp_login; mirror ${2:-} /tree $local/lftp; bye" -u "$user,$password" -p "$1" 127.0.0.1
}
same() { diff -r "$1" "$2" > /dev/null || { echo "$3: the folders differ" >&2; exit 1; }; }
fresh() { rm -rf "$1" && mkdir -p "$1"; }
# Prints "NAME SECONDS" for a run of the command; a failed run ends the bench.
record() { # NAME COMMAND...
    name=$1
    shift
    secs=$("$@") || exit 1
    echo "$name $secs"
}

one_round() {
    # Behind the proxy: as many connections each.
    for n in 2 4; do
        fresh "$local/ours"
        record "wan-ours-n$n" ours "$proxy_port" $n
        same "$root/tree" "$local/ours/tree" "ours on $n connections"
        fresh "$local/lftp"
        record "wan-lftp-n$n" lftp_mirror "$proxy_port" --parallel=$n
        same "$root/tree" "$local/lftp" "lftp --parallel=$n"
    done

    # On loopback: each as it comes.
    fresh "$local/ours"
    record loopback-ours ours "$direct_port" 2
    same "$root/tree" "$local/ours/tree" ours
    fresh "$local/lftp"
    record loopback-lftp lftp_mirror "$direct_port"
    same "$root/tree" "$local/lftp" lftp
    fresh "$local/wget"
    record loopback-wget timed wget -q -r -nH -P "$local/wget" "ftp://$user:$password@127.0.0.1:$direct_port/tree/"
    same "$root/tree" "$local/wget/tree" wget
}

r=0
: > "$base/figures"
while [ $r -lt "$rounds" ]; do one_round >> "$base/figures"; r=$((r + 1)); done

median() { # name
    awk -v n="$1" '$1 == n { print $2 }' "$base/figures" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
echo "$folder_files files of 4 KiB in $folder_dirs folders from pyftpdlib, $rounds rounds, medians (seconds):"
echo "behind a ${rtt_ms} ms round trip (rt = round trips):"
for name in wan-ours-n2 wan-lftp-n2 wan-ours-n4 wan-lftp-n4; do
    secs=$(median "$name")
    printf '%-16s %7s s %7s rt\n' "$name" "$secs" "$(awk -v s="$secs" -v r="$rtt_ms" 'BEGIN { printf "%.1f", s * 1000 / r }')"
done
echo "on loopback:"
for name in loopback-ours loopback-lftp loopback-wget; do
    printf '%-16s %7s s\n' "$name" "$(median "$name")"
done
ratio() { awk -v p="$1" -v q="$2" 'BEGIN { printf "%.2f", (q > 0 ? p / q : 0) }'; }
faster() { awk -v a="$1" -v b="$2" 'BEGIN { print (a < b ? a : b) }'; }
echo "wan-folder-ratio n2=$(ratio "$(median wan-lftp-n2)" "$(median wan-ours-n2)")" \
    "n4=$(ratio "$(median wan-lftp-n4)" "$(median wan-ours-n4)")"
echo "loopback-folder-ratio=$(ratio "$(faster "$(median loopback-lftp)" "$(median loopback-wget)")" "$(median loopback-ours)")"

# The plan's memory for a large tree, where the tests' build made the tool.
memory=$built/tests/folderplan_memory
if [ -x "$memory" ]; then
    figure=$("$memory") || { echo "walk-memory over the limit: $figure"; exit 1; }
    echo "walk-memory $figure"
else
    echo "walk-memory skipped: $memory is not built (BENCH_BUILD=build after a build with the tests)"
fi
