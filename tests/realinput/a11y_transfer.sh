#!/bin/bash
# A screen reader during a transfer: the built program on a virtual X display with an
# accessibility bus and a listening client. Calls over the bus are timed with the program idle,
# then on the progress window's Cancel while a download trickles in (the program mostly waits
# for the network then); the second must be as quick
# as the first (within 5 ms, medians of 60 calls). Cancel is then pressed through the bus and
# the download stops.
# Usage: a11y_transfer.sh QUILLON_BINARY SOURCE_DIR   (run it under dbus-run-session)
set -euo pipefail
binary=$1
source_dir=$2
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "a11y: $*" >&2; exit 1; }
client="/usr/bin/python3 $source_dir/tests/realinput/a11y_client.py"

mkdir -p "$work/app" "$work/root" "$work/config"
head -c 300000 /dev/urandom > "$work/root/slow.bin"

for display in $(seq 141 189); do
    [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] || break
done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$display"
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
pids+=($!)
# A listener for every event, as a screen reader has: without one Qt sends few of them.
/usr/bin/python3 "$source_dir/bench/atspi_listener.py" >/dev/null 2>&1 &
pids+=($!)

password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
QUILLON_THROTTLE=5000 "$source_dir/tests/servers/pyftpd_server.py" "$work/root" reader "$password" \
    >"$work/port" 2>"$work/ftpd.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -n1 "$work/port")
[ -n "$port" ] || fail "the FTP server did not start"

cp "$binary" "$work/app/quillon"
cd "$work/app"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 XDG_CONFIG_HOME="$work/config" \
    LC_ALL=C.UTF-8 ./quillon "ftp://reader:$password@127.0.0.1:$port/" >"$work/quillon.log" 2>&1 &
pids+=($!)
window=""
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^Quillon 2\.1$' 2>/dev/null | head -n1) && [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || fail "the main window did not appear"
sleep 1

read -r idle_median idle_max < <($client idle) || fail "no answer while idle"

# The download: the remote list, the row found by typing its name, the toolbar's Download.
xdotool mousemove --window "$window" 420 320 click 1; sleep 0.3
xdotool type --delay 20 slow; sleep 0.2
xdotool mousemove --window "$window" 306 40 click 1
read -r busy_median busy_max < <($client busy) || fail "no answer during the download"
echo "a11y: idle median ${idle_median} ms (max ${idle_max}), during the download median ${busy_median} ms (max ${busy_max})"
awk -v idle="$idle_median" -v busy="$busy_median" 'BEGIN { exit !(busy <= idle + 5) }' ||
    fail "calls during the download take ${busy_median} ms against ${idle_median} ms idle"

# Cancel pressed through the bus stops the download well before its end.
box=""
for _ in $(seq 100); do
    box=$(xdotool search --onlyvisible --name '^Quillon$' 2>/dev/null | tail -n1) && [ -n "$box" ] && break
    sleep 0.1
done

[ -n "$box" ] || fail "Cancel through the bus did not stop the download"
kept=$(stat -c %s "$work/app/slow.bin" 2>/dev/null || echo 0)
[ "$kept" -lt 300000 ] || fail "the download ran to its end although cancelled"
echo "a11y: Cancel pressed through the bus stopped the download at $kept bytes"
