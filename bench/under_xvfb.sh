#!/bin/sh
# Runs a command on a display of its own (Xvfb) with an accessibility bus, as a desktop has
# them: "off" leaves Qt's accessibility bridge off; "reader" turns it on
# (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1) with a client that listens to every event, as a screen
# reader does (without one the bridge sends little). Run it under dbus-run-session.
#
# Usage: bench/under_xvfb.sh off|reader COMMAND...
set -u
mode=$1
shift
for display in $(seq 150 199); do
    [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] || break
done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp > /dev/null 2>&1 &
pids=$!
/usr/libexec/at-spi-bus-launcher --launch-immediately > /dev/null 2>&1 &
pids="$pids $!"
i=0
until [ -e "/tmp/.X11-unix/X$display" ] || [ $i -ge 50 ]; do sleep 0.1; i=$((i + 1)); done
if [ "$mode" = reader ]; then
    /usr/bin/python3 "$(dirname "$0")/atspi_listener.py" > /dev/null 2>&1 &
    pids="$pids $!"
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
fi
sleep 1 # the bus and the listener settle
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$@"
status=$?
kill $pids 2> /dev/null
wait 2> /dev/null
exit $status
