#!/bin/sh
# A vsftpd on a loopback port for the test suite, logging in one local user.
#
# Usage: vsftpd_server.sh ROOT USER PASSWORD PORT UID [chroot|home]
#
# With "home" the user is not locked into ROOT: the login folder is then ROOT's full path.
# QUILLON_LOG names the file where vsftpd logs each transfer ("OK UPLOAD", "FAIL UPLOAD").
#
# vsftpd checks named users through PAM, which needs them in passwd and shadow. Rather than
# touch the machine's accounts, this runs in a private mount namespace with copies of passwd,
# shadow and the PAM folder bound over the real ones; only vsftpd sees the test user.
set -eu
root=$1 user=$2 password=$3 port=$4 uid=$5 jail=${6:-chroot}

if [ "${QUILLON_VSFTPD_INSIDE:-}" != 1 ]; then
    export QUILLON_VSFTPD_INSIDE=1
    exec unshare --mount --propagation private "$0" "$@"
fi

# Working files sit beside the root, in the folder the suite removes at the end.
work="$(dirname "$root")/vsftpd-work"
mkdir -p "$work/empty" "$work/pam.d"
cp /etc/passwd "$work/passwd"
cp /etc/shadow "$work/shadow"
cp -a /etc/pam.d/. "$work/pam.d/"
echo "$user:x:$uid:$uid:quillon test:$root:/bin/sh" >> "$work/passwd"
echo "$user:$(openssl passwd -6 "$password"):19000:0:99999:7:::" >> "$work/shadow"
cat > "$work/pam.d/quillon-vsftpd" <<PAM
auth required pam_unix.so
account required pam_unix.so
session required pam_permit.so
PAM
mount --bind "$work/passwd" /etc/passwd
mount --bind "$work/shadow" /etc/shadow
mount --bind "$work/pam.d" /etc/pam.d

cat > "$work/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$port
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_umask=022
chroot_local_user=$([ "$jail" = chroot ] && echo YES || echo NO)
allow_writeable_chroot=YES
pam_service_name=quillon-vsftpd
secure_chroot_dir=$work/empty
seccomp_sandbox=NO
xferlog_enable=$([ -n "${QUILLON_LOG:-}" ] && echo YES || echo NO)
vsftpd_log_file=${QUILLON_LOG:-/dev/null}
use_localtime=NO
connect_from_port_20=NO
userlist_enable=NO
utf8_filesystem=YES
ftpd_banner=vsftpd test server ready.
CONF
# QUILLON_MAX_PER_IP: sessions from one address at once; one more is refused with 421.
[ -n "${QUILLON_MAX_PER_IP:-}" ] && echo "max_per_ip=$QUILLON_MAX_PER_IP" >> "$work/vsftpd.conf"
# With QUILLON_TLS_CERT naming a PEM file (certificate and key): explicit TLS required for
# logins and data, and data connections must resume the control connection's session.
if [ -n "${QUILLON_TLS_CERT:-}" ]; then
    cat >> "$work/vsftpd.conf" <<CONF
ssl_enable=YES
rsa_cert_file=$QUILLON_TLS_CERT
force_local_logins_ssl=YES
force_local_data_ssl=YES
require_ssl_reuse=YES
ssl_ciphers=HIGH
CONF
    # QUILLON_TLS_IMPLICIT=1: TLS from the first byte instead of AUTH TLS.
    [ "${QUILLON_TLS_IMPLICIT:-}" = 1 ] && echo "implicit_ssl=YES" >> "$work/vsftpd.conf"
fi
exec vsftpd "$work/vsftpd.conf"
