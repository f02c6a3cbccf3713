#!/bin/sh
# Installs the build into a temporary prefix as `cmake --install` does for a user, and checks
# what lands there: the expected files, a .desktop entry that desktop-file-validate accepts and
# that names the program, the link schemes and an installed icon; AppStream metainfo that
# appstreamcli accepts, alone and beside the entry it launches; PNG icons of their stated size;
# a manual page that man formats without a warning; an installed program that runs.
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
share/doc/quillon/changelog.gz
share/doc/quillon/copyright
share/man/man1/quillon.1.gz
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

# The manual page, formatted as man does for a reader, draws no warning from groff.
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
    "$prefix/share/man/man1/quillon.1.gz" 2>&1 > /dev/null)
[ -z "$warnings" ] || fail "the manual page: $warnings"
zcat "$prefix/share/man/man1/quillon.1.gz" | grep -q "^\.TH QUILLON 1 .*\"Quillon $VERSION\"" ||
    fail "the manual page does not name version $VERSION"

# The installed program runs (its libraries resolve), and names the version of the build.
got=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/quillon" --version)
[ "$got" = "quillon $VERSION" ] || fail "the installed program says \"$got\", not quillon $VERSION"
# The release the metainfo names is the same version.
grep -q "<release version=\"$VERSION\"" "$prefix/share/metainfo/$id.metainfo.xml" ||
    fail "the metainfo names no release $VERSION"

[ "$failures" = 0 ] && echo "installed files checked"
exit "$failures"
