#!/bin/bash
# Runs the built program the way a person does: on a virtual X display, driven by real X input
# (xdotool). Connects to a loopback pyftpdlib (limited to 100 KB/s, behind the tests' fault
# proxy) through the quick-connect bar, downloads a file and answers "Data transfer completed."
# with Return, uploads a file, downloads a folder through the remote tree's context menu and
# again by a drag onto the local list, drags it back up from the local folder list, downloads a file whose data connection the proxy resets
# midway, cancels a download with a click, has the window resized to 1600 x 1000 (the lists grow, the
# bars keep their fields whole), drags the split, disconnects and leaves through the File menu; the program must
# end with status 0, and start again at the size it was left at.
# Usage: smoke.sh QUILLON_BINARY SOURCE_DIR FAULT_PROXY_BINARY
set -euo pipefail
binary=$1
source_dir=$2
proxy_binary=$3
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "smoke: $*" >&2; exit 1; }

# The local pane opens in the program's own folder: give it one of its own.
mkdir -p "$work/app" "$work/root" "$work/config"
cp "$binary" "$work/app/quillon"
printf 'from the server\n' > "$work/root/down.txt"
head -c 1000000 /dev/urandom > "$work/root/slow.bin"
head -c 400000 /dev/urandom > "$work/root/broken.bin"
printf 'from the desk\n' > "$work/app/a-up.txt"
mkdir -p "$work/root/tree/sub"
printf 'one\n' > "$work/root/tree/one.txt"
head -c 50000 /dev/urandom > "$work/root/tree/sub/two.bin"

for display in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] || break
done
Xvfb ":$display" -screen 0 1920x1200x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$display"
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
QUILLON_THROTTLE=100000 "$source_dir/tests/servers/pyftpd_server.py" "$work/root" smoke "$password" >"$work/port" 2>"$work/ftpd.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
server_port=$(head -n1 "$work/port")
[ -n "$server_port" ] || fail "the FTP server did not start"
"$proxy_binary" --upstream "127.0.0.1:$server_port" --reset-download-after 150000 >"$work/proxy-port" 2>"$work/proxy.log" &
proxy=$!
pids+=($proxy)
for _ in $(seq 100); do [ -s "$work/proxy-port" ] && break; sleep 0.1; done
port=$(head -n1 "$work/proxy-port")
[ -n "$port" ] || fail "the fault proxy did not start"

cd "$work/app"
# (Leaks at exit are the in-process tests' business; here only the exit status counts.)
env -u DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 XDG_CONFIG_HOME="$work/config" LC_ALL=C.UTF-8 \
    ./quillon >"$work/quillon.log" 2>&1 &
app=$!
pids+=($app)
window=""
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^Quillon 2\.1$' 2>/dev/null | head -n1) && [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || fail "the main window did not appear"
sleep 0.5

at() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep 0.3; }
keys() { xdotool key --delay 40 "$@"; sleep 0.3; }
typed() { xdotool type --delay 20 "$1"; sleep 0.2; }
# Waits (bounded: $3 tenths of a second, 100 by default) for a file to hold what it should.
await_file() {
    for _ in $(seq "${3:-100}"); do [ -f "$1" ] && cmp -s "$1" "$2" && return 0; sleep 0.1; done
    fail "$1 did not arrive whole"
}
# Waits (bounded) for a window titled $1 and presses Return in it.
answer_box() {
    local box=""
    for _ in $(seq 100); do
        box=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -n1) && [ -n "$box" ] && break
        sleep 0.1
    done
    [ -n "$box" ] || fail "no box titled $1"
    sleep 0.3
    xdotool key --window "$box" Return 2>/dev/null || keys Return
    for _ in $(seq 50); do
        xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -qx "$box" || return 0
        sleep 0.1
    done
    fail "the box titled $1 did not close on Return"
}

# Quick connect: server, user, password and port, then Enter.
at 140 75
typed 127.0.0.1
keys Tab; typed smoke
keys Tab; typed "$password"
keys Tab; keys ctrl+a; typed "$port"
keys Return
sleep 1

# Download: the remote list, the row found by typing its name, the toolbar's Download.
at 420 320
typed down
at 306 40
await_file "$work/app/down.txt" "$work/root/down.txt"
answer_box Quillon

# Upload: the local list, the row found by typing its name, the toolbar's Upload.
at 100 320
typed a-up
at 243 40
await_file "$work/root/a-up.txt" "$work/app/a-up.txt"
answer_box Quillon

# Download folder: a right-click on the folder's node in the remote tree, then a click on
# "Download folder" in its menu. The node is the row below the root's: found as the lower of the
# two rows that change when the selection moves down from the root.
screenshot() { xwd -silent -id "$window" > "$1" || fail "no screenshot"; }
pixels() { "$source_dir/tests/smoke/screenshot.py" "$@"; }
eval "$(xdotool getwindowgeometry --shell "$window")"
at 500 $((HEIGHT - 456 + 80)) # the root node
screenshot "$work/root-node.xwd"
keys Down
screenshot "$work/folder-node.xwd"
read -r top bottom < <(pixels rows "$work/root-node.xwd" "$work/folder-node.xwd" 500)
[ "$top" -ge 0 ] || fail "the selection did not move down the remote tree"
node=$((top + 3 * (bottom - top + 1) / 4))
xdotool mousemove --window "$window" 500 "$node" click 3
sleep 0.5
xdotool mousemove_relative 25 12 click 1
await_file "$work/app/tree/one.txt" "$work/root/tree/one.txt"
await_file "$work/app/tree/sub/two.bin" "$work/root/tree/sub/two.bin"
answer_box Quillon

# The same folder, gone from here, dragged from the remote tree onto the local file list.
rm -rf "$work/app/tree"
xdotool mousemove --window "$window" 500 "$node" mousedown 1
for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove --window "$window" $((500 - step * 50)) $((node + (320 - node) * step / 8))
    sleep 0.1
done
xdotool mouseup 1
await_file "$work/app/tree/one.txt" "$work/root/tree/one.txt"
await_file "$work/app/tree/sub/two.bin" "$work/root/tree/sub/two.bin"
answer_box Quillon

# And back up: the remote folder opened with a click on its node, then the local copy dragged
# from the local folder list (its last row, found as the lowest row that changes when End
# selects it) onto the remote file list.
at 500 "$node"
at 40 $((HEIGHT - 456 + 104)) # the folder list's first row
screenshot "$work/first-folder.xwd"
keys End
screenshot "$work/last-folder.xwd"
read -r top bottom < <(pixels rows "$work/first-folder.xwd" "$work/last-folder.xwd" 40)
[ "$top" -ge 0 ] || fail "the selection did not move down the folder list"
xdotool mousemove --window "$window" 40 $((bottom - 6)) mousedown 1
for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove --window "$window" $((40 + 380 * step / 8)) $((bottom - 6 + (320 - bottom + 6) * step / 8))
    sleep 0.1
done
xdotool mouseup 1
await_file "$work/root/tree/tree/one.txt" "$work/app/tree/one.txt"
await_file "$work/root/tree/tree/sub/two.bin" "$work/app/tree/sub/two.bin"
answer_box Quillon
at 500 $((HEIGHT - 456 + 80)) # back to the root

# A download whose data connection is reset midway is taken up again and arrives whole.
kill -USR1 "$proxy"
at 420 320
typed broken
at 306 40
await_file "$work/app/broken.bin" "$work/root/broken.bin" 300
answer_box Quillon
kill -USR2 "$proxy"
for _ in $(seq 50); do grep -q '^resets' "$work/proxy.log" && break; sleep 0.1; done
grep -qx 'resets 1' "$work/proxy.log" || fail "the proxy did not reset the download ($(cat "$work/proxy.log"))"
ls -a "$work/app" | grep -q '^\.quillon-' && fail "a temporary file was left behind"

# Cancel on a slow link: the click reaches the progress window while a read waits for the
# server, and the file keeps what had come.
at 420 320
typed slow
at 306 40
progress=""
for _ in $(seq 50); do
    progress=$(xdotool search --onlyvisible --name '^Upload/Download$' 2>/dev/null | head -n1) && [ -n "$progress" ] && break
    sleep 0.1
done
[ -n "$progress" ] || fail "the progress window did not appear"
sleep 1
xdotool mousemove --window "$progress" 262 144 click 1
answer_box Quillon # "Opertion Canceled."
answer_box Quillon # "Data transfer completed."
kept=$(stat -c %s "$work/app/slow.bin" 2>/dev/null || echo 0)
[ "$kept" -gt 0 ] && [ "$kept" -lt 1000000 ] || fail "the cancelled file holds $kept bytes"
cmp -s "$work/app/slow.bin" <(head -c "$kept" "$work/root/slow.bin") || fail "the cancelled file is not what came"

# Resized by xdotool to 1600 x 1000. Screenshots (xwd) before and after: the lists take the
# room; the right of the quick-connect bar (user, password, port, Connect) moves to the right edge
# drawn exactly as before, and so does the status panel to the bottom, so no text in them was cut
# or squeezed by the change.
xdotool mousemove 1900 1150 # hovering over nothing
sleep 0.3
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" = 640 ] || fail "the window opened ${WIDTH} wide"
client=456
menu=$((HEIGHT - client))
screenshot "$work/small.xwd"
xdotool windowmove "$window" 0 0 windowsize "$window" 1600 1000
for _ in $(seq 50); do
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ "$WIDTH" = 1600 ] && [ "$HEIGHT" = 1000 ] && break
    sleep 0.1
done
[ "$WIDTH" = 1600 ] && [ "$HEIGHT" = 1000 ] || fail "the window is ${WIDTH}x${HEIGHT} after the resize"
sleep 0.5
screenshot "$work/big.xwd"
read -r left right < <(pixels run "$work/big.xwd" 600 ffffff)
[ $((right - left)) -ge 900 ] && [ "$right" -ge 1580 ] || fail "the remote list did not grow (white from $left to $right)"
read -r left right < <(pixels run "$work/big.xwd" 600 c0c0ff)
[ $((right - left)) -ge 400 ] || fail "the local list did not grow (lavender from $left to $right)"
grown=$((1000 - menu - client))
pixels same "$work/small.xwd" "$work/big.xwd" 333 $((menu + 44)) 300 26 960 0 ||
    fail "the quick-connect bar is drawn differently at 1600 x 1000"
pixels same "$work/small.xwd" "$work/big.xwd" 0 $((menu + 362)) 205 85 0 $((grown - grown / 4)) ||
    fail "the status panel is drawn differently at 1600 x 1000"
# The handle between the columns, dragged 200 px to the right, widens the local column.
read -r left right < <(pixels run "$work/big.xwd" 600 c0c0ff)
xdotool mousemove --window "$window" $((right + 5)) 600 mousedown 1
for step in 50 100 150 200; do xdotool mousemove --window "$window" $((right + 5 + step)) 600; sleep 0.1; done
xdotool mouseup 1
sleep 0.3
screenshot "$work/split.xwd"
read -r _ dragged < <(pixels run "$work/split.xwd" 600 c0c0ff)
[ $((dragged - right)) -ge 195 ] && [ $((dragged - right)) -le 205 ] ||
    fail "the split moved from $right to $dragged, not by 200"

at 104 40 # Disconnect
keys alt+f
keys x
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "the program did not exit"
wait "$app" || fail "the program exited with status $?"

# The next start opens at the size the window was left at.
grep -qx 'Width=1600' "$work/config/quillon/quillon.ini" || fail "the size was not saved"
env -u DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0 XDG_CONFIG_HOME="$work/config" LC_ALL=C.UTF-8 \
    ./quillon >>"$work/quillon.log" 2>&1 &
app=$!
pids+=($app)
window=""
for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^Quillon 2\.1$' 2>/dev/null | head -n1) && [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || fail "the main window did not appear again"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" = 1600 ] && [ "$HEIGHT" = 1000 ] || fail "the window came back ${WIDTH}x${HEIGHT}"
at 1000 900 # the log, for the keyboard focus
keys alt+f
keys x
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "the program did not exit the second time"
wait "$app" || fail "the program exited with status $? the second time"
echo "smoke: connected, downloaded, uploaded, downloaded a folder twice and uploaded it, resumed a broken download, cancelled, grew, disconnected, exited and came back at its size"
