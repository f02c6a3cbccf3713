#!/bin/sh
# Builds the Debian package with CPack from the build folder, and checks it: its control
# fields, its files (unpacked with dpkg -x into a temporary root), that this system meets its
# dependencies, what lintian finds in it, and that it installs and removes cleanly in a dpkg
# database of its own, so the machine's packages are never touched.
# Usage: deb_package_test.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"${CPACK:-cpack}" --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" > "$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; echo "FAIL: cpack -G DEB"; exit 1; }
deb=$(ls "$work"/out/quillon_*.deb)
[ -f "$deb" ] || { echo "FAIL: no package in $work/out"; exit 1; }
echo "package: $(basename "$deb")"

for field in Package:quillon Version:"$VERSION" Section:net Architecture:"$(dpkg --print-architecture)"; do
    name=${field%%:*}
    [ "$(dpkg-deb -f "$deb" "$name")" = "${field#*:}" ] || fail "$name is $(dpkg-deb -f "$deb" "$name")"
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6keychain1 libssl3 libqt6svg6; do
    echo "$depends" | grep -q "\\b$lib\\b" || fail "Depends lacks $lib: $depends"
done
# Every dependency, version included, is met by the system the package was built on.
echo "$depends" | tr ',' '\n' | while read -r dep; do
    name=${dep%% *}
    version=$(echo "$dep" | sed -n 's/.*(\(.*\)).*/\1/p')
    installed=$(dpkg-query -W -f='${Version}' "$name" 2> /dev/null) || { echo "FAIL: $name is not installed"; continue; }
    [ -z "$version" ] || dpkg --compare-versions "$installed" ${version% *} ${version#* } ||
        echo "FAIL: $name $installed does not satisfy ($version)"
done > "$work/deps"
[ -s "$work/deps" ] && { cat "$work/deps"; failures=$((failures + 1)); }

dpkg -x "$deb" "$work/root" || fail "dpkg -x"
echo "files:"
(cd "$work/root" && find . -type f | sed 's|^\.||' | sort) | tee "$work/files"
id=app.quillon.Quillon
for f in /usr/bin/quillon /usr/share/applications/$id.desktop /usr/share/metainfo/$id.metainfo.xml \
    /usr/share/icons/hicolor/scalable/apps/$id.svg /usr/share/icons/hicolor/48x48/apps/$id.png \
    /usr/share/doc/quillon/copyright /usr/share/doc/quillon/changelog.gz /usr/share/man/man1/quillon.1.gz; do
    grep -qxF "$f" "$work/files" || fail "the package lacks $f"
done
[ -x "$work/root/usr/bin/quillon" ] || fail "/usr/bin/quillon is not executable"

# The changelog's latest entry is the version being packaged: a new version needs its entry.
top=$(zcat "$work/root/usr/share/doc/quillon/changelog.gz" | head -n 1)
[ "$top" = "quillon ($VERSION) unstable; urgency=medium" ] || fail "the changelog starts with: $top"

# Debian's own checks: any error or warning fails. Tags that do not apply to this package get
# a line here saying why, and go into --suppress-tags; none so far.
if command -v lintian > /dev/null; then
    lintian --fail-on error,warning --display-level ">=warning" "$deb" > "$work/lintian" 2>&1 ||
        { cat "$work/lintian"; fail "lintian"; }
else
    fail "lintian is not installed (scripts/deps test installs it)"
fi

# Install and remove in a private database and root.
admin=$work/admin
mkdir -p "$admin/updates" "$admin/info" "$admin/triggers" "$work/inst"
: > "$admin/status"
: > "$admin/available"
dpkg_private() {
    dpkg --admindir="$admin" --instdir="$work/inst" --log="$work/dpkg.log" --force-not-root \
        --force-depends --force-script-chrootless "$@"
}
dpkg_private -i "$deb" > "$work/install.log" 2>&1 || { cat "$work/install.log"; fail "dpkg -i"; }
[ "$(dpkg_private -s quillon 2> /dev/null | sed -n 's/^Status: //p')" = "install ok installed" ] ||
    fail "not installed after dpkg -i"
[ "$(cd "$work/inst" && find . -type f | sed 's|^\.||' | sort)" = "$(cat "$work/files")" ] ||
    fail "dpkg -i installed other files than the package holds"
dpkg_private --purge quillon > "$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "dpkg --purge"; }
left=$(cd "$work/inst" && find . -mindepth 1)
[ -z "$left" ] || fail "left behind after removal: $left"

[ "$failures" = 0 ] && echo "package checked"
exit "$failures"
