#!/bin/sh
# A pure-ftpd on a loopback port for the test suite, with TLS required on control and data
# connections (explicit only: pure-ftpd has no implicit TLS) when QUILLON_TLS_CERT names the PEM
# file (certificate and key) to present.
#
# Usage: pureftpd_server.sh ROOT USER PASSWORD PORT UID
# QUILLON_LOG names the transfer log (common log format).
#
# Debian's pure-ftpd conflicts with vsftpd, so scripts/deps unpacks it (dpkg -x) into
# QUILLON_PUREFTPD_DIR instead of installing it; the server runs from there. The user lives in
# a password file of pure-ftpd's own, so the machine's accounts are untouched.
set -eu
root=$1 user=$2 password=$3 port=$4 uid=$5
dir=${QUILLON_PUREFTPD_DIR:-/var/cache/quillon-test/pureftpd}
if [ ! -x "$dir/usr/sbin/pure-ftpd" ]; then
    echo "pure-ftpd is not unpacked in $dir; run scripts/deps test" >&2
    exit 1
fi

# Working files sit beside the root, in the folder the suite removes at the end.
work="$(dirname "$root")/pureftpd-work"
mkdir -p "$work"
printf '%s\n%s\n' "$password" "$password" |
    "$dir/usr/bin/pure-pw" useradd "$user" -u "$uid" -g "$uid" -d "$root" -f "$work/passwd" -m -F "$work/users.pdb" >/dev/null
set -- -S "127.0.0.1,$port" -l "puredb:$work/users.pdb" -E -A -O "clf:${QUILLON_LOG:-/dev/null}"
# -Y 3: TLS on the control connection and on every data connection.
[ -n "${QUILLON_TLS_CERT:-}" ] && set -- "$@" -Y 3 -2 "$QUILLON_TLS_CERT"
exec "$dir/usr/sbin/pure-ftpd" "$@" 2>>"$work/stderr.log"
