#!/usr/bin/env bash
# Lays a release out from a Release build tree, and packs it.
#
#   tools/package.sh BUILD_DIR           the release tree, BUILD_DIR/release/brakmor-vesk-distortion-VERSION:
#                                        bin/, lib/vst3/, lib/lv2/, share/man/man1/ and install.sh
#   tools/package.sh BUILD_DIR OUT_DIR   that tree, then into OUT_DIR the Debian package
#                                        brakmor-vesk-distortion_VERSION_ARCH.deb and the tarball
#                                        brakmor-vesk-distortion-VERSION-linux-MACHINE.tar.gz
#
# Both are reproducible: every date in them is the sources' date that the binaries record
# (tools/source-date.sh: SOURCE_DATE_EPOCH, else the last commit's time), their files are listed
# in name order with root as their owner, and the binaries hold no build folder.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
package=brakmor-vesk-distortion
name="BraKMOR Vesk Distortion"

# VERSION, JUCE's source, the bundles, the programs, the picture tool and the configured manual pages
. "$build/packaging/build.env"
machine=$(uname -m)

SOURCE_DATE_EPOCH=$("$top/tools/source-date.sh" "$top")
export SOURCE_DATE_EPOCH

# The binaries, by their paths in the release tree
programs=(bin/vesk-distortion bin/vesk-render)
libraries=("lib/vst3/$name.vst3/Contents/$machine-linux/$name.so" "lib/lv2/$name.lv2/lib$name.so")

release="$build/release"
tree="$release/$package-$VERSION"
rm -rf "$release"
mkdir -p "$tree/bin" "$tree/lib/vst3" "$tree/lib/lv2" "$tree/share/man/man1"
cp -R "$VST3_BUNDLE" "$tree/lib/vst3/"
cp -R "$LV2_BUNDLE" "$tree/lib/lv2/"
cp "$STANDALONE" "$tree/bin/vesk-distortion"
cp "$RENDER" "$tree/bin/vesk-render"
cp "$MAN_PAGES/vesk-distortion.1" "$MAN_PAGES/vesk-render.1" "$tree/share/man/man1/"
cp "$top/packaging/install.sh" "$top/README.md" "$tree/"
{ cat "$top/packaging/copyright"; cat "$JUCE_SOURCE/debian/copyright"; } > "$tree/copyright"
# Stripped as Debian's own packages are: symbols and the compiler's notes go, the build id stays.
for binary in "${programs[@]}"; do strip --remove-section=.comment --remove-section=.note "$tree/$binary"; done
for binary in "${libraries[@]}"; do
    strip --remove-section=.comment --remove-section=.note --strip-unneeded "$tree/$binary"
done

# Permissions as a package has them, whatever the umask: programs and scripts executable,
# libraries and data not.
find "$tree" -type d -exec chmod 755 {} +
find "$tree" -type f -exec chmod 644 {} +
chmod 755 "$tree/bin/"* "$tree/install.sh"

[ $# -ge 2 ] || exit 0

changelogVersion=$(dpkg-parsechangelog -l "$top/packaging/changelog" -SVersion)
if [ "$changelogVersion" != "$VERSION" ]; then
    echo "package: packaging/changelog's latest entry is $changelogVersion, the project is $VERSION:" \
         "add an entry for $VERSION" >&2
    exit 1
fi
mkdir -p "$2"
out=$(cd "$2" && pwd)

# The Debian package, made by dpkg's own tools from a staging tree laid out as a source
# package's debian/ folder: dependencies from the binaries' libraries (dpkg-shlibdeps), the
# control file with the installed size (dpkg-gencontrol), the archive (dpkg-deb).
work="$release/deb"
root="$work/debian/$package"
doc="$root/usr/share/doc/$package"
mkdir -p "$root/DEBIAN" "$root/usr/bin" "$root/usr/lib" "$root/usr/share/man/man1" "$root/usr/share/applications" \
         "$root/usr/share/icons/hicolor/256x256/apps" "$doc"
cp -R "$tree/bin/." "$root/usr/bin/"
cp -R "$tree/lib/vst3" "$tree/lib/lv2" "$root/usr/lib/"
for page in "$tree/share/man/man1/"*.1; do
    gzip -9n < "$page" > "$root/usr/share/man/man1/$(basename "$page").gz"
done
cp "$top/packaging/vesk-distortion.desktop" "$root/usr/share/applications/"
"$PICTURES" "$release/pictures" > /dev/null
cp "$release/pictures/icon-256.png" "$root/usr/share/icons/hicolor/256x256/apps/vesk-distortion.png"
gzip -9n < "$top/README.md" > "$doc/README.md.gz"
gzip -9n < "$top/packaging/changelog" > "$doc/changelog.gz"
cp "$tree/copyright" "$doc/copyright"
find "$root" -type d -exec chmod 755 {} +
find "$root/usr/share" -type f -exec chmod 644 {} +

cp "$top/packaging/control" "$work/debian/control"
cp "$top/packaging/changelog" "$work/debian/changelog"
(
    cd "$work"
    staged="debian/$package"
    dpkg-shlibdeps -Tdebian/substvars "${programs[@]/#/$staged/usr/}" "${libraries[@]/#/$staged/usr/}"
    dpkg-gencontrol -p"$package" -P"$staged" -v"$VERSION"
)
(cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) > "$root/DEBIAN/md5sums"
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

deb="$out/${package}_${VERSION}_$(dpkg --print-architecture).deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" > /dev/null
echo "Wrote $deb"

# The tarball, for other distributions: the release tree as it is.
tarball="$out/$package-$VERSION-linux-$machine.tar.gz"
tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner --format=gnu \
    -C "$release" -cf - "$package-$VERSION" | gzip -9n > "$tarball"
echo "Wrote $tarball"
