#!/bin/sh
# Installs the build into a temporary prefix as `cmake --install` does for a user, and checks
# what lands there: the expected files, a .desktop entry that desktop-file-validate accepts and
# that names the program, the link schemes and an installed icon; AppStream metainfo that
# appstreamcli accepts, alone and beside the entry it launches; PNG icons of their stated size;
# an installed program that runs.
# Usage: desktop_files_test.sh BUILD_DIR
set -u
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"${CMAKE:-cmake}" --install "$build" --prefix "$prefix" > /dev/null || { echo "FAIL: cmake --install"; exit 1; }

id=app.quillon.Quillon
sizes="16 24 32 48 64 128 256"
expected="bin/quillon
share/applications/$id.desktop
share/icons/hicolor/scalable/apps/$id.svg
share/metainfo/$id.metainfo.xml"
for s in $sizes; do expected="$expected
share/icons/hicolor/${s}x$s/apps/$id.png"; done
got=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$got" = "$(echo "$expected" | sort)" ] || fail "installed files differ:
$got"

desktop=$prefix/share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
for line in "Name=Quillon" "GenericName=FTP Client" "Exec=quillon %u" "Icon=$id" \
    "Categories=Network;FileTransfer;" \
    "MimeType=x-scheme-handler/ftp;x-scheme-handler/ftps;x-scheme-handler/ftpes;"; do
    grep -qxF "$line" "$desktop" || fail "$desktop lacks the line $line"
done
grep -q '^Comment=.' "$desktop" || fail "$desktop has no Comment"

appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" > /dev/null ||
    fail "appstreamcli validate"
# The tree check also finds the .desktop entry the metainfo launches.
appstreamcli validate-tree --no-net "$prefix" > /dev/null || fail "appstreamcli validate-tree"

for s in $sizes; do
    png=$prefix/share/icons/hicolor/${s}x$s/apps/$id.png
    # PNG signature, then the IHDR width and height as 32-bit big-endian numbers.
    header=$(od -An -tx1 -N24 "$png" | tr -d ' \n')
    [ "$(echo "$header" | cut -c1-16)" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
    [ "$(printf '%d' "0x$(echo "$header" | cut -c33-40)")x$(printf '%d' "0x$(echo "$header" | cut -c41-48)")" = "${s}x$s" ] ||
        fail "$png is not ${s}x$s"
done

# The installed program runs (its libraries resolve): an unknown option gets the usage line.
env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/quillon" --no-such-option 2> /dev/null
[ $? = 2 ] || fail "the installed program does not run"

[ "$failures" = 0 ] && echo "installed files checked"
exit "$failures"
