#!/bin/sh
# The program's command line, run for real: arguments it does not take are refused with the
# usage line and status 2, a trace file it cannot use with the reason and status 1; both before
# any window opens.
# Usage: command_line_test.sh QUILLON
set -u
quillon=$1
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

expect 2 "$usage" -- --help
expect 2 "$usage" -- -platform offscreen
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

[ ! -e "$tmp/target" ] || { echo "FAIL: the link's target was created"; failures=$((failures + 1)); }
[ "$failures" = 0 ] && echo "all command-line cases passed"
exit "$failures"
