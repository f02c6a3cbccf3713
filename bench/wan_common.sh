# What the benches behind the latency proxy share. Sourced from the project's root after
# `rtt_ms` is set; `bench_programs TARGET...` takes the programs from BENCH_BUILD or builds
# them in build-bench, `bench_servers ROOT` starts a loopback pyftpdlib on ROOT and the proxy in
# front of it. `$base` is a scratch folder, removed on exit with the servers.
scripts/deps bench
base=$(mktemp -d /tmp/quillon-wan.XXXXXX)
chmod 755 "$base"
user=bench password="bench-$$"
server="" proxy=""
cleanup() {
    for p in $proxy $server; do kill "$p" 2> /dev/null || true; wait "$p" 2> /dev/null || true; done
    rm -rf "$base"
}
trap cleanup EXIT INT TERM

bench_programs() { # TARGET...
    # BENCH_BUILD names a build folder to take the programs from as they are (the tests' build, say).
    built=${BENCH_BUILD:-build-bench}
    if [ -z "${BENCH_BUILD:-}" ]; then
        for target in "$@" quillon_fault_proxy; do
            BUILD_DIR=build-bench TARGET=$target scripts/build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQUILLON_GUI=ON > /dev/null
        done
    fi
    proxy_program=$built/bench/quillon_fault_proxy
    [ -x "$proxy_program" ] || proxy_program=$built/tests/quillon_fault_proxy
}

# Waits for a program's first line (its port) in the file.
port_in() { # FILE NAME
    i=0
    until [ -s "$1" ]; do
        i=$((i + 1)); [ $i -lt 100 ] || { echo "$2 did not start" >&2; cat "$base/server.log" "$base/proxy.log" >&2 2> /dev/null; exit 1; }
        sleep 0.1
    done
    sed 1q "$1"
}

# Sets direct_port (pyftpdlib) and proxy_port (the proxy, a round trip of rtt_ms in front of it).
bench_servers() { # ROOT
    /usr/bin/python3 tests/servers/pyftpd_server.py "$1" "$user" "$password" > "$base/server.port" 2> "$base/server.log" &
    server=$!
    direct_port=$(port_in "$base/server.port" pyftpdlib)
    "$proxy_program" --upstream "127.0.0.1:$direct_port" --rtt-ms "$rtt_ms" \
        > "$base/proxy.port" 2> "$base/proxy.log" < /dev/null &
    proxy=$!
    proxy_port=$(port_in "$base/proxy.port" "the proxy")
}

lftp_login="set ftp:ssl-allow no; set net:max-retries 1; set xfer:clobber on"

# Runs a command under /usr/bin/time; prints its seconds. What fails is told on stderr, as the
# rounds' output goes to the figures.
timed() {
    /usr/bin/time -f "%e" -o "$base/time" "$@" > /dev/null 2> "$base/err" || { echo "$1:" >&2; cat "$base/err" >&2; exit 1; }
    cat "$base/time"
}
same() { diff -r "$1" "$2" > /dev/null || { echo "$3: the files differ" >&2; exit 1; }; }
fresh() { rm -rf "$1" && mkdir -p "$1"; }

# The rounds' figures are "NAME SECONDS" lines in $base/figures.
median() { # NAME
    awk -v n="$1" '$1 == n { print $2 }' "$base/figures" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
ratio() { awk -v p="$1" -v q="$2" 'BEGIN { printf "%.2f", (q > 0 ? p / q : 0) }'; }
faster() { awk -v a="$1" -v b="$2" 'BEGIN { print (a < b ? a : b) }'; }
