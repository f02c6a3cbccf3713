#!/bin/sh
# Lists a folder of COUNT files (10000 by default) in the local pane and with `ls -l`, in the
# same run, and prints the median time of each and their ratio (ls's time divided by ours).
#
# Usage: bench/local_listing.sh [COUNT]
set -eu
count=${1:-10000}
rounds=5
cd "$(dirname "$0")/.."
scripts/deps build
BUILD_DIR=build-bench TARGET=local_listing_bench scripts/build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUILLON_GUI=ON > /dev/null
folder=$(mktemp -d /tmp/quillon-listing.XXXXXX)
trap 'rm -rf "$folder"' EXIT INT TERM
i=0
while [ $i -lt "$count" ]; do
    printf 'x' > "$folder/file-$i.txt"
    i=$((i + 1))
done

set -- $(build-bench/bench/local_listing_bench "$folder" "$rounds")
ours=$1 rows=$2
[ "$rows" -eq "$count" ] || { echo "listed $rows rows, expected $count"; exit 1; }
ls_times=""
r=0
while [ $r -lt $rounds ]; do
    start=$(date +%s%N)
    ls -l "$folder" > /dev/null
    ls_times="$ls_times $(( ($(date +%s%N) - start) / 1000 ))"
    r=$((r + 1))
done
ls_ms=$(printf '%s\n' $ls_times | sort -n | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] / 1000 }')
echo "local pane: $ours ms for $count files; ls -l: $ls_ms ms"
awk -v q="$ours" -v l="$ls_ms" 'BEGIN { printf "ratio listing=%.2f\n", (q > 0 ? l / q : 0) }'
