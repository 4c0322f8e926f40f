#!/usr/bin/env bash
# Cross-builds the release for another Debian architecture from the source package that
# tools/package.sh wrote, the Debian way: unpacked by dpkg-source, built by dpkg-buildpackage -a ARCH
# with the nocheck profile (the tests of that build run in make test, under emulation).
#
#   tools/package-cross.sh ARCH OUT_DIR   into OUT_DIR, beside the source package: the Debian package
#                                         brakmor-vesk-distortion_VERSION-REVISION_ARCH.deb, and the
#                                         tarball brakmor-vesk-distortion-VERSION-linux-CPU.tar.gz of
#                                         the same build tree
#
# The unpacked source and its build tree stay in build-ARCH-package/ of the checkout.
set -euo pipefail

arch=$1
top=$(cd "$(dirname "$0")/.." && pwd)
out=$(cd "$2" && pwd)
package=brakmor-vesk-distortion
debianVersion=$(dpkg-parsechangelog -l "$top/debian/changelog" -SVersion)
dsc="$out/${package}_$debianVersion.dsc"
[ -f "$dsc" ] || { echo "package-cross: $dsc is missing (make package writes it)" >&2; exit 1; }

work="$top/build-$arch-package"
source="$work/$package-${debianVersion%-*}"
rm -rf "$work"
mkdir -p "$work"
dpkg-source --extract "$dsc" "$source" > /dev/null
(
    cd "$source"
    DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage --host-arch="$arch" --build-profiles=nocheck --build=binary \
        --no-sign > "$work/build.log" 2>&1
) || { tail -n 40 "$work/build.log" >&2; echo "package-cross: the $arch build failed (all of it in $work/build.log)" >&2; exit 1; }
deb="${package}_${debianVersion}_$arch.deb"
cp "$work/$deb" "$out/"
echo "Wrote $out/$deb"
"$top/tools/package.sh" "$source/build" "$out" --tarball
