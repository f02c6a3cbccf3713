#!/bin/sh
# A ProFTPD on a loopback port for the test suite, with file digests (HASH, XSHA256, ...) and,
# when QUILLON_TLS_CERT names the PEM file (certificate and key) to present, TLS required on
# control and data connections (explicit, or implicit with QUILLON_TLS_IMPLICIT=1) with its
# default check that each data connection resumes a TLS session.
#
# Usage: proftpd_server.sh ROOT USER PASSWORD PORT UID
# QUILLON_LOG names the transfer log (xferlog: each line ends in "c" for a complete transfer,
# "i" for one cut short).
#
# Debian's proftpd-core and proftpd-mod-crypto conflict with vsftpd, so scripts/deps unpacks
# them (dpkg -x) into QUILLON_PROFTPD_DIR instead of installing them; the server runs from
# there. The user lives in a file of ProFTPD's own, so the machine's accounts are untouched.
set -eu
root=$1 user=$2 password=$3 port=$4 uid=$5
dir=${QUILLON_PROFTPD_DIR:-/var/cache/quillon-test/proftpd}
if [ ! -x "$dir/usr/sbin/proftpd" ]; then
    echo "ProFTPD is not unpacked in $dir; run scripts/deps test" >&2
    exit 1
fi

# Working files sit beside the root, in the folder the suite removes at the end.
work="$(dirname "$root")/proftpd-work"
mkdir -p "$work"
echo "$user:$(openssl passwd -6 "$password"):$uid:$uid::$root:/bin/sh" > "$work/passwd"
chmod 600 "$work/passwd"

cat > "$work/proftpd.conf" <<CONF
ServerType standalone
ServerName "proftpd test server"
DefaultServer on
UseIPv6 off
DefaultAddress 127.0.0.1
SocketBindTight on
Port $port
User nobody
Group nogroup
PidFile $work/proftpd.pid
ScoreboardFile $work/scoreboard
DelayTable none
WtmpLog off
UseReverseDNS off
SystemLog $work/system.log
TransferLog ${QUILLON_LOG:-none}
ModulePath $dir/usr/lib/proftpd
LoadModule mod_tls.c
AuthOrder mod_auth_file.c
AuthUserFile $work/passwd
RequireValidShell off
DefaultRoot ~
Umask 022
AllowOverwrite on
AllowStoreRestart on
LoadModule mod_digest.c
DigestEngine on
CONF
if [ -n "${QUILLON_TLS_CERT:-}" ]; then
    cat >> "$work/proftpd.conf" <<CONF
TLSEngine on
TLSRequired on
TLSProtocol TLSv1.2 TLSv1.3
TLSRSACertificateFile $QUILLON_TLS_CERT
TLSRSACertificateKeyFile $QUILLON_TLS_CERT
TLSLog $work/tls.log
CONF
fi
# QUILLON_TLS_IMPLICIT=1: TLS from the first byte instead of AUTH TLS.
[ "${QUILLON_TLS_IMPLICIT:-}" = 1 ] && echo "TLSOptions UseImplicitSSL" >> "$work/proftpd.conf"
exec "$dir/usr/sbin/proftpd" --nodaemon --config "$work/proftpd.conf" 2>>"$work/stderr.log"
