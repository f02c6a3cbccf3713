#!/bin/sh
# Downloads and uploads one file from a loopback vsftpd with Quillon's engine, the windows,
# a minimal splice/sendfile client (the ceiling), curl and lftp, in the same run, and prints
# each one's speed and peak memory, then the ratio of ours to the faster peer and to the
# ceiling in each direction. Then 1,000 files of 4 KiB from the same server through the
# windows, with wget -r and lftp mirror beside them.
#
# Usage: bench/compare.sh [SIZE_MIB]   (default 1024; runs as root, like the test suite)
set -eu
size_mib=${1:-1024}
rounds=${ROUNDS:-3}
cd "$(dirname "$0")/.."
scripts/deps bench
BUILD_DIR=build-bench TARGET=transfer_bench scripts/build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUILLON_GUI=ON > /dev/null
BUILD_DIR=build-bench TARGET=gui_transfer_bench scripts/build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUILLON_GUI=ON > /dev/null
BUILD_DIR=build-bench TARGET=listing_bench scripts/build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUILLON_GUI=ON > /dev/null
BUILD_DIR=build-bench TARGET=splice_ceiling scripts/build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUILLON_GUI=ON > /dev/null
ours=build-bench/bench/transfer_bench
gui=build-bench/bench/gui_transfer_bench
ceiling=build-bench/bench/splice_ceiling
lister=build-bench/bench/listing_bench
small_count=${SMALL_COUNT:-1000}
list_count=${LIST_COUNT:-200000}

# Files live in memory when there is room, so the disk's speed does not drown the network's.
need_kib=$((size_mib * 1024 * 5))
tmp=/tmp
if [ -d /dev/shm ] && [ "$(df -Pk /dev/shm | awk 'NR == 2 { print $4 }')" -gt "$need_kib" ]; then tmp=/dev/shm; fi
base=$(mktemp -d "$tmp/quillon-bench.XXXXXX")
chmod 755 "$base"
root="$base/root" local="$base/local"
mkdir -p "$root" "$local"
user=bench password="bench-$$"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
head -c "$((size_mib * 1024 * 1024))" /dev/urandom > "$root/big.bin"
cp "$root/big.bin" "$local/source.bin"
mkdir -p "$root/small"
i=0
while [ $i -lt "$small_count" ]; do
    head -c 4096 /dev/urandom > "$root/small/$(printf 'f%04d' $i)"
    i=$((i + 1))
done
mkdir -p "$root/many"
(cd "$root/many" && seq -f 'file-%06g.txt' 1 "$list_count" | xargs touch)
chown -R 4242:4242 "$root"

tests/servers/vsftpd_server.sh "$root" "$user" "$password" "$port" 4242 > "$base/vsftpd.log" 2>&1 &
server=$!
pyftpd=""
cleanup() {
    for p in $server $pyftpd; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
    rm -rf "$base"
}
trap cleanup EXIT INT TERM
i=0
until curl -s --max-time 1 "ftp://127.0.0.1:$port/" -u "$user:$password" > /dev/null 2>&1; do
    i=$((i + 1)); [ $i -lt 100 ] || { echo "vsftpd did not start"; cat "$base/vsftpd.log"; exit 1; }
    sleep 0.1
done

url="ftp://127.0.0.1:$port"
# Runs one transfer under /usr/bin/time; prints "seconds peak_kib".
measure() {
    /usr/bin/time -f "%e %M" -o "$base/time" "$@" > /dev/null 2> "$base/err" || { cat "$base/err"; exit 1; }
    cat "$base/time"
}
run() { # tool direction
    case "$1/$2" in
        quillon/download) measure "$ours" download 127.0.0.1 "$port" "$user" "$password" /big.bin "$local/got.bin" ;;
        quillon/upload) measure "$ours" upload 127.0.0.1 "$port" "$user" "$password" /up.bin "$local/source.bin" ;;
        # The windows download big.bin into a folder of their own and upload source.bin as it is named.
        gui/download) mkdir -p "$local/gui"
            measure env QT_QPA_PLATFORM=offscreen "$gui" download 127.0.0.1 "$port" "$user" "$password" "$local/gui" big.bin
            mv "$local/gui/big.bin" "$local/got.bin" ;;
        gui/upload) measure env QT_QPA_PLATFORM=offscreen "$gui" upload 127.0.0.1 "$port" "$user" "$password" "$local" source.bin
            mv "$root/source.bin" "$root/up.bin" ;;
        ceiling/download) measure "$ceiling" download 127.0.0.1 "$port" "$user" "$password" /big.bin "$local/got.bin" ;;
        ceiling/upload) measure "$ceiling" upload 127.0.0.1 "$port" "$user" "$password" /up.bin "$local/source.bin" ;;
        curl/download) measure curl -sS --ftp-pasv -o "$local/got.bin" -u "$user:$password" "$url/big.bin" ;;
        curl/upload) measure curl -sS --ftp-pasv -T "$local/source.bin" -u "$user:$password" "$url/up.bin" ;;
        lftp/download) measure lftp -e "set ftp:ssl-allow no; set xfer:clobber on; get /big.bin -o $local/got.bin; bye" -u "$user,$password" -p "$port" 127.0.0.1 ;;
        lftp/upload) measure lftp -e "set ftp:ssl-allow no; put $local/source.bin -o /up.bin; bye" -u "$user,$password" -p "$port" 127.0.0.1 ;;
    esac
    if [ "$2" = download ]; then cmp -s "$root/big.bin" "$local/got.bin" || { echo "$1: downloaded file differs"; exit 1; }
    else cmp -s "$local/source.bin" "$root/up.bin" || { echo "$1: uploaded file differs"; exit 1; }; fi
    rm -f "$local/got.bin" "$root/up.bin"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "Moving $size_mib MiB over loopback vsftpd (files in $tmp), $rounds rounds, medians:"
for direction in download upload; do
    for tool in quillon gui ceiling curl lftp; do
        : > "$base/$tool.$direction"
        r=0
        while [ $r -lt "$rounds" ]; do
            run $tool $direction >> "$base/$tool.$direction"
            r=$((r + 1))
        done
        secs=$(cut -d' ' -f1 "$base/$tool.$direction" | median)
        kib=$(cut -d' ' -f2 "$base/$tool.$direction" | median)
        mbs=$(awk -v s="$secs" -v m="$size_mib" 'BEGIN { printf "%.0f", (s > 0 ? m * 1.048576 / s : 0) }')
        printf '%-8s %-8s %8s s %6s MB/s  peak %6s KiB\n' "$tool" "$direction" "$secs" "$mbs" "$kib"
        echo "$secs" > "$base/$tool.$direction.median"
    done
done

ratio() { # direction: peer's best time / ours
    awk -v q="$(cat "$base/quillon.$1.median")" -v c="$(cat "$base/curl.$1.median")" -v l="$(cat "$base/lftp.$1.median")" \
        'BEGIN { best = c < l ? c : l; printf "%.2f", (q > 0 ? best / q : 0) }'
}
echo "ratio download=$(ratio download) upload=$(ratio upload)"
gui_ratio() { # direction: the windows against the faster peer
    awk -v q="$(cat "$base/gui.$1.median")" -v c="$(cat "$base/curl.$1.median")" -v l="$(cat "$base/lftp.$1.median")" \
        'BEGIN { best = c < l ? c : l; printf "%.2f", (q > 0 ? best / q : 0) }'
}
echo "gui-ratio download=$(gui_ratio download) upload=$(gui_ratio upload)"
ceiling_ratio() { # direction: ours against the minimal splice client
    awk -v q="$(cat "$base/quillon.$1.median")" -v c="$(cat "$base/ceiling.$1.median")" \
        'BEGIN { printf "%.2f", (q > 0 ? c / q : 0) }'
}
echo "ceiling-ratio download=$(ceiling_ratio download) upload=$(ceiling_ratio upload)"

# Many small files: the cost per file, beyond the protocol's, shows here. The windows are timed
# twice: the whole process, and the session, from the press on Connect to the completion box
# (login, listing, the folder opened, the batch), the same protocol work as the peers' runs; the
# program's start (Qt, fonts, the main window) is paid once, not per batch.
small() { # tool: appends "seconds" (the windows: "seconds session_seconds")
    rm -rf "$local/small" && mkdir -p "$local/small"
    case "$1" in
        gui) /usr/bin/time -f "%e" -o "$base/time" env QT_QPA_PLATFORM=offscreen "$gui" download 127.0.0.1 "$port" \
                "$user" "$password" "$local/small" '*' /small/ > "$base/out" 2> "$base/err" || { cat "$base/err"; exit 1; }
            echo "$(cat "$base/time") $(cut -d' ' -f2 "$base/out")" ;;
        wget) measure wget -q -r -nH --cut-dirs=1 -P "$local/small" "ftp://$user:$password@127.0.0.1:$port/small/" ;;
        lftp) measure lftp -e "set ftp:ssl-allow no; mirror /small $local/small; bye" -u "$user,$password" -p "$port" 127.0.0.1 ;;
    esac
    diff -r "$root/small" "$local/small" > /dev/null || { echo "$1: the small files differ"; exit 1; }
}
# One batch against each server, by its name (empty for vsftpd, whose lines came first) and port.
small_batch() {
    port=$2
    suffix=${1:+-$1}
    echo "Moving $small_count files of 4 KiB (one folder${1:+, $1}), $rounds rounds, medians:"
    # The tools take turns within each round, so that a change in the machine's load meanwhile
    # (the thousands of closed connections each batch leaves waiting, for one) falls on all of
    # them alike rather than on whichever ran then.
    for tool in gui wget lftp; do : > "$base/small.$tool"; done
    r=0
    while [ $r -lt "$rounds" ]; do
        for tool in gui wget lftp; do small $tool >> "$base/small.$tool"; done
        r=$((r + 1))
    done
    cut -d' ' -f2 "$base/small.gui" | median > "$base/small.session.median"
    for tool in gui wget lftp; do
        secs=$(cut -d' ' -f1 "$base/small.$tool" | median)
        printf '%-8s %-8s %8s s %6s files/s\n' "$tool" small "$secs" \
            "$(awk -v s="$secs" -v n="$small_count" 'BEGIN { printf "%.0f", (s > 0 ? n / s : 0) }')"
        echo "$secs" > "$base/small.$tool.median"
    done
    printf '%-8s %-8s %8s s (from the press on Connect)\n' gui session "$(cat "$base/small.session.median")"
    echo "small-ratio$suffix=$(small_ratio "$base/small.session.median") (whole process: $(small_ratio "$base/small.gui.median"))"
    port=$vsftpd_port
}
small_ratio() { # our time file: the faster peer's time / ours
    awk -v q="$(cat "$1")" -v w="$(cat "$base/small.wget.median")" -v l="$(cat "$base/small.lftp.median")" \
        'BEGIN { best = w < l ? w : l; printf "%.2f", (q > 0 ? best / q : 0) }'
}
vsftpd_port=$port
small_batch "" "$vsftpd_port"
# pyftpdlib names no size in its answer to RETR, so what a file costs beyond that shows here.
/usr/bin/python3 tests/servers/pyftpd_server.py "$root" "$user" "$password" > "$base/pyftpd.port" 2> "$base/pyftpd.log" &
pyftpd=$!
i=0
until [ -s "$base/pyftpd.port" ]; do
    i=$((i + 1)); [ $i -lt 100 ] || { echo "pyftpdlib did not start"; cat "$base/pyftpd.log"; exit 1; }
    sleep 0.1
done
small_batch pyftpdlib "$(sed 1q "$base/pyftpd.port")"
kill "$pyftpd" 2> /dev/null || true
wait "$pyftpd" 2> /dev/null || true

# The same batch on a display with the accessibility bridge off, and on with a listening
# screen reader: the bridge must not make the batch much slower.
if command -v Xvfb > /dev/null && command -v dbus-run-session > /dev/null && [ -x /usr/libexec/at-spi-bus-launcher ] &&
    /usr/bin/python3 -c 'import pyatspi' 2> /dev/null; then
    for mode in off reader; do : > "$base/a11y.$mode"; done
    r=0
    while [ $r -lt "$rounds" ]; do
        for mode in off reader; do
            rm -rf "$local/small" && mkdir -p "$local/small"
            dbus-run-session -- bench/under_xvfb.sh $mode /usr/bin/time -f "%e" -o "$base/time" \
                "$gui" download 127.0.0.1 "$port" "$user" "$password" "$local/small" '*' /small/ > /dev/null 2>&1 ||
                { echo "gui under Xvfb ($mode) failed"; exit 1; }
            diff -r "$root/small" "$local/small" > /dev/null || { echo "a11y $mode: the small files differ"; exit 1; }
            cat "$base/time" >> "$base/a11y.$mode"
        done
        r=$((r + 1))
    done
    for mode in off reader; do
        printf '%-8s %-8s %8s s\n' "gui-xcb" "a11y-$mode" "$(median < "$base/a11y.$mode")"
        median < "$base/a11y.$mode" > "$base/a11y.$mode.median"
    done
    awk -v off="$(cat "$base/a11y.off.median")" -v on="$(cat "$base/a11y.reader.median")" \
        'BEGIN { printf "a11y-ratio=%.2f\n", (off > 0 ? on / off : 0) }'
else
    echo "a11y-ratio skipped: needs xvfb, dbus, at-spi2-core and python3-pyatspi"
fi

# One folder of many files listed: the windows (shown once the last row is in and every event
# it caused is handled; then a click on a row and a Disconnect), beside lftp's cls and a raw
# LIST fetched by curl. With a display and an accessibility bus, the windows again with a
# listening screen reader.
echo "Listing $list_count files (one folder), $rounds rounds, medians:"
lists() { # mode: appends "rows seconds after_data click disconnect peak_kib" per round
    case "$1" in
        offscreen) env QT_QPA_PLATFORM=offscreen "$lister" 127.0.0.1 "$port" "$user" "$password" /many/ 2> "$base/err" ;;
        *) dbus-run-session -- bench/under_xvfb.sh "$1" "$lister" 127.0.0.1 "$port" "$user" "$password" /many/ 2> "$base/err" ;;
    esac || { cat "$base/err"; exit 1; }
}
modes=offscreen
if command -v Xvfb > /dev/null && command -v dbus-run-session > /dev/null && [ -x /usr/libexec/at-spi-bus-launcher ] &&
    /usr/bin/python3 -c 'import pyatspi' 2> /dev/null; then modes="offscreen off reader"; fi
for mode in $modes; do
    : > "$base/list.$mode"
    r=0
    while [ $r -lt "$rounds" ]; do lists $mode >> "$base/list.$mode"; r=$((r + 1)); done
    rows=$(cut -d' ' -f1 "$base/list.$mode" | sort -u)
    [ "$rows" = "$list_count" ] || { echo "listed $rows rows, expected $list_count"; exit 1; }
    for f in 2 3 4 5 6; do cut -d' ' -f$f "$base/list.$mode" | median > "$base/list.$mode.$f"; done
    printf '%-8s %-10s %6s s (shown %s s after the data)  click %s s  disconnect %s s  peak %s KiB\n' gui \
        "list-$mode" "$(cat "$base/list.$mode.2")" "$(cat "$base/list.$mode.3")" "$(cat "$base/list.$mode.4")" \
        "$(cat "$base/list.$mode.5")" "$(cat "$base/list.$mode.6")"
done
for tool in lftp curl; do
    : > "$base/list.$tool"
    r=0
    while [ $r -lt "$rounds" ]; do
        case $tool in
            lftp) measure lftp -e "set ftp:ssl-allow no; cls -1 /many/; bye" -u "$user,$password" -p "$port" 127.0.0.1 ;;
            curl) measure curl -s -o /dev/null "ftp://127.0.0.1:$port/many/" -u "$user:$password" ;;
        esac >> "$base/list.$tool"
        r=$((r + 1))
    done
    printf '%-8s %-10s %6s s  peak %s KiB\n' $tool list "$(cut -d' ' -f1 "$base/list.$tool" | median)" \
        "$(cut -d' ' -f2 "$base/list.$tool" | median)"
    cut -d' ' -f1 "$base/list.$tool" | median > "$base/list.$tool.median"
done
awk -v q="$(cat "$base/list.offscreen.2")" -v l="$(cat "$base/list.lftp.median")" -v c="$(cat "$base/list.curl.median")" \
    'BEGIN { best = l < c ? l : c; printf "listing-ratio=%.2f\n", (q > 0 ? best / q : 0) }'
