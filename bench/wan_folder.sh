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
. bench/wan_common.sh
bench_programs folder_bench
folder_bench=$built/bench/folder_bench

root="$base/root" local="$base/local"
mkdir -p "$root/tree" "$local"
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

bench_servers "$root"

# Ours: prints the seconds from the start of the walk to the end (see folder_bench.cpp).
ours() { # PORT CONNECTIONS
    "$folder_bench" 127.0.0.1 "$1" "$user" "$password" /tree "$local/ours" "$2" \
        > "$base/out" 2> "$base/err" || { echo "folder_bench $*:" >&2; cat "$base/err" >&2; exit 1; }
    cat "$base/out"
}
lftp_mirror() { # PORT [MIRROR OPTION]
    timed lftp -e "$lftp_login; mirror ${2:-} /tree $local/lftp; bye" -u "$user,$password" -p "$1" 127.0.0.1
}
# Prints "NAME SECONDS" for a run of the command; a failed run ends the bench.
# Each run starts with nothing waiting to be written: ours syncs its files before it renames
# them, and would otherwise pay for what the runs before it left unwritten.
record() { # NAME COMMAND...
    name=$1
    shift
    sync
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

    # On loopback: each as it comes, each round in another order. A run leaves its connections
    # in TIME_WAIT for a minute, which slows the runs that follow it.
    case $((r % 3)) in
    0) loopback_ours; loopback_lftp; loopback_wget ;;
    1) loopback_lftp; loopback_wget; loopback_ours ;;
    *) loopback_wget; loopback_ours; loopback_lftp ;;
    esac
}
loopback_ours() {
    fresh "$local/ours"
    record loopback-ours ours "$direct_port" 2
    same "$root/tree" "$local/ours/tree" ours
}
loopback_lftp() {
    fresh "$local/lftp"
    record loopback-lftp lftp_mirror "$direct_port"
    same "$root/tree" "$local/lftp" lftp
}
loopback_wget() {
    fresh "$local/wget"
    record loopback-wget timed wget -q -r -nH -P "$local/wget" "ftp://$user:$password@127.0.0.1:$direct_port/tree/"
    same "$root/tree" "$local/wget/tree" wget
}

r=0
: > "$base/figures"
while [ $r -lt "$rounds" ]; do one_round >> "$base/figures"; r=$((r + 1)); done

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
echo "each loopback run, in the order run: $(awk '$1 ~ /^loopback/ { printf "%s %s; ", substr($1, 10), $2 }' "$base/figures")"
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
