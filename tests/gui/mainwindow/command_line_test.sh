#!/bin/sh
# The program's command line, run for real: --help and --version answer on stdout with status 0,
# arguments it does not take are refused with the usage line and status 2, a trace file it
# cannot use with the reason and status 1; all before any window opens. Qt's own options reach
# Qt.
# Usage: command_line_test.sh QUILLON VERSION
set -u
quillon=$1
version=$2
usage="Usage: quillon [--trace FILE] [ftp://[USER[:PASSWORD]@]HOST[:PORT][/PATH]]"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ln -s "$tmp/target" "$tmp/link"
failures=0

# expect STATUS STDERR [VAR=VALUE] -- ARGS...
expect() {
    status=$1 message=$2
    shift 2
    env=""
    if [ "$1" != "--" ]; then env=$1; shift; fi
    shift
    # No display: anything that got as far as opening a window would fail differently.
    got=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=none $env "$quillon" "$@" 2>&1 >/dev/null)
    rc=$?
    if [ "$rc" != "$status" ] || [ "$got" != "$message" ]; then
        echo "FAIL: quillon $*: status $rc (expected $status), stderr: $got"
        echo "      expected stderr: $message"
        failures=$((failures + 1))
    fi
}

# expect_out STATUS FIRST-LINE-OF-STDOUT -- ARGS...: nothing on stderr.
expect_out() {
    status=$1 first=$2
    shift 3
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=none "$quillon" "$@" 2> "$tmp/err")
    rc=$?
    if [ "$rc" != "$status" ] || [ "$(echo "$out" | head -n 1)" != "$first" ] || [ -s "$tmp/err" ]; then
        echo "FAIL: quillon $*: status $rc (expected $status), stdout: $out, stderr: $(cat "$tmp/err")"
        echo "      expected first line: $first"
        failures=$((failures + 1))
    fi
}

expect_out 0 "$usage" -- --help
expect_out 0 "$usage" -- -h
expect_out 0 "quillon $version" -- --version
expect_out 0 "quillon $version" -- -platform offscreen -style Fusion --version
expect_out 0 "$usage" -- -style=Fusion -reverse --help
[ "$(env -u DISPLAY QT_QPA_PLATFORM=none "$quillon" --version | wc -l)" = 1 ] ||
    { echo "FAIL: --version prints more than one line"; failures=$((failures + 1)); }
expect 2 "$usage" -- --no-such-option
expect 2 "$usage" -- --help --no-such-option
expect 2 "$usage" -- -platform
expect 2 "$usage" -- ftp://a.example ftp://b.example
expect 2 "$usage" -- --trace
expect 2 "$usage" -- --trace=
expect 2 "$usage" -- --trace a --trace b ftp://a.example
expect 2 "$usage" -- ""
expect 1 "quillon: Cannot open the trace file $tmp/link: it is a symbolic link" -- --trace "$tmp/link"
expect 1 "quillon: Cannot open the trace file $tmp/none/t.log: No such file or directory" \
    "QUILLON_TRACE=$tmp/none/t.log" -- ftp://a.example
expect 1 "quillon: Cannot use /dev/null as the trace file: it is not a regular file" \
    "QUILLON_TRACE=$tmp/none/t.log" -- --trace /dev/null

# "-platform" reaches Qt: with the offscreen platform the window runs until it is stopped, with
# a platform that does not exist Qt gives up at once.
export XDG_CONFIG_HOME="$tmp/config" QUILLON_TRACE=
env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=none timeout 3 "$quillon" -platform offscreen -style Fusion \
    > /dev/null 2>&1
rc=$?
[ "$rc" = 124 ] || { echo "FAIL: quillon -platform offscreen ended with $rc"; failures=$((failures + 1)); }
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen timeout 10 "$quillon" -platform no-such-platform \
    > /dev/null 2>&1
rc=$?
[ "$rc" != 0 ] && [ "$rc" != 124 ] ||
    { echo "FAIL: quillon -platform no-such-platform ended with $rc"; failures=$((failures + 1)); }

[ ! -e "$tmp/target" ] || { echo "FAIL: the link's target was created"; failures=$((failures + 1)); }
[ "$failures" = 0 ] && echo "all command-line cases passed"
exit "$failures"
