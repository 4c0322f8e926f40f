#!/usr/bin/env bash
# Lays a release out from a Release build tree, and packs it.
#
#   tools/package.sh BUILD_DIR           the release tree, BUILD_DIR/release/brakmor-vesk-distortion-VERSION:
#                                        bin/, lib/vst3/, lib/lv2/ (its factory presets in the bundle),
#                                        share/vst3/presets/ (the VST3 preset files),
#                                        share/brakmor-vesk-distortion/presets/ (the standalone program's),
#                                        share/man/man1/ and install.sh
#   tools/package.sh BUILD_DIR OUT_DIR   that tree, then into OUT_DIR the tarball
#                                        brakmor-vesk-distortion-VERSION-linux-ARCH.tar.gz, the Debian
#                                        package brakmor-vesk-distortion_VERSION-REVISION_ARCH.deb that
#                                        debian/rules makes of the same build tree, and the source
#                                        package (.dsc, the two upstream tarballs, .debian.tar.xz)
#   tools/package.sh BUILD_DIR OUT_DIR --tarball | --binary
#                                        the tarball only (tools/package-cross.sh, whose Debian package
#                                        is dpkg-buildpackage's), or the tarball and the Debian package
#
# A tree built for another architecture (a cross-compiled one) is packed for its architecture.
#
# All are reproducible: every date in them is the sources' date that the binaries record
# (tools/source-date.sh: SOURCE_DATE_EPOCH, else the changelog's), their files are listed in
# name order with root as their owner, and the binaries hold no build folder.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
package=brakmor-vesk-distortion
name="BraKMOR Vesk Distortion"

# VERSION, the framework's name for the architecture, the bundles, the programs, the picture tool,
# the preset files and the configured manual pages
. "$build/packaging/build.env"

SOURCE_DATE_EPOCH=$("$top/tools/source-date.sh" "$top")
export SOURCE_DATE_EPOCH

# The binaries, by their paths in the release tree
programs=(bin/vesk-distortion bin/vesk-render)
libraries=("lib/vst3/$name.vst3/Contents/$VST3_ARCH-linux/$name.so" "lib/lv2/$name.lv2/lib$name.so")

release="$build/release"
tree="$release/$package-$VERSION"
rm -rf "$release"
vst3Presets="share/vst3/presets/BraKMOR/$name"
statePresets="share/$package/presets"
mkdir -p "$tree/bin" "$tree/lib/vst3" "$tree/lib/lv2" "$tree/$vst3Presets" "$tree/$statePresets" "$tree/share/man/man1"
cp -R "$VST3_BUNDLE" "$tree/lib/vst3/"
cp -R "$LV2_BUNDLE" "$tree/lib/lv2/"
cp "$PRESETS/vst3/"*.vstpreset "$tree/$vst3Presets/"
cp "$PRESETS/standalone/"*.state "$tree/$statePresets/"
cp "$STANDALONE" "$tree/bin/vesk-distortion"
cp "$RENDER" "$tree/bin/vesk-render"
cp "$MAN_PAGES/vesk-distortion.1" "$MAN_PAGES/vesk-render.1" "$tree/share/man/man1/"
# The tarball's users get a README of their own: the repository's starts with building.
cp "$top/packaging/install.sh" "$top/packaging/README" "$tree/"
cp "$top/debian/copyright" "$tree/copyright"
# Stripped as Debian's own packages are: symbols and the compiler's notes go, the build id stays.
for binary in "${programs[@]}"; do "$STRIP" --remove-section=.comment --remove-section=.note "$tree/$binary"; done
for binary in "${libraries[@]}"; do
    "$STRIP" --remove-section=.comment --remove-section=.note --strip-unneeded "$tree/$binary"
done

# Permissions as a package has them, whatever the umask: programs and scripts executable,
# libraries and data not.
find "$tree" -type d -exec chmod 755 {} +
find "$tree" -type f -exec chmod 644 {} +
chmod 755 "$tree/bin/"* "$tree/install.sh"

[ $# -ge 2 ] || exit 0

debianVersion=$(dpkg-parsechangelog -l "$top/debian/changelog" -SVersion)
if [ "${debianVersion%-*}" != "$VERSION" ]; then
    echo "package: debian/changelog's latest entry is $debianVersion, the project is $VERSION:" \
         "add an entry for $VERSION-1" >&2
    exit 1
fi
mkdir -p "$2"
out=$(cd "$2" && pwd)

# The tarball, for other distributions: the release tree as it is.
tarball="$out/$package-$VERSION-linux-$VST3_ARCH.tar.gz"
tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner --format=gnu \
    -C "$release" -cf - "$package-$VERSION" | gzip -9n > "$tarball"
echo "Wrote $tarball"
[ "${3:-}" = "--tarball" ] && exit 0

# The Debian package, by debian/rules run from a copy of debian/ on this build tree, which it
# finds built.
work="$release/deb"
mkdir -p "$work"
cp -R "$top/debian" "$work/"
(
    cd "$work"
    export VESK_SOURCE_DIR="$top" VESK_BUILD_DIR="$build" VESK_DEB_DIR="$out"
    eval "$(dpkg-architecture -a "$DEB_ARCH" -s 2>/dev/null)"
    debian/rules build > /dev/null
    debian/rules binary > /dev/null
)
echo "Wrote $(sed -n 's/^\([^ ]*\.deb\) .*/\1/p' "$work/debian/files" | tr '\n' ' ')"
[ "${3:-}" = "--binary" ] && exit 0

# The source package: the project's files as committed (without debian/) and Debian's framework
# tarball as they are, and debian/ from the same commit, which dpkg-source checks against them.
juceOrig=$(readlink -f "$top/.deps/juce.orig.tar.xz")
source="$release/source"
unpacked="$source/$package-$VERSION"
mkdir -p "$unpacked/juce"
git -C "$top" archive --format=tar --prefix="$package-$VERSION/" HEAD -- . ':(exclude)debian' |
    xz -T1 > "$source/${package}_$VERSION.orig.tar.xz"
cp "$juceOrig" "$source/${package}_$VERSION.orig-juce.tar.xz"
tar -xJf "$source/${package}_$VERSION.orig.tar.xz" -C "$source"
tar -xJf "$juceOrig" -C "$unpacked/juce" --strip-components=1
git -C "$top" archive --format=tar HEAD debian | tar -xf - -C "$unpacked"
(cd "$source" && dpkg-source --build "$package-$VERSION" > /dev/null)
for file in "${package}_$debianVersion.dsc" "${package}_$VERSION.orig.tar.xz" \
            "${package}_$VERSION.orig-juce.tar.xz" "${package}_$debianVersion.debian.tar.xz"; do
    cp "$source/$file" "$out/"
    echo "Wrote $out/$file"
done
