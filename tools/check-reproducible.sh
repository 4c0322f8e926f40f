#!/usr/bin/env bash
# Builds the release twice from the last commit and compares the results byte for byte:
#  1. make package in a fresh clone (its own set-up and build tree): the Debian packages, the
#     tarball and the source package;
#  2. that source package unpacked with dpkg-source at another depth of a temporary folder and
#     built with dpkg-buildpackage in a network namespace of its own, with no network.
# The Debian packages of both must be identical, and the release tree that the second build lays
# out must be the first's tarball; where they differ, it lists the files inside that differ.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
package=brakmor-vesk-distortion

clone="$work/first"
git clone --quiet "$top" "$clone"
echo "check-reproducible: make package in $clone"
make -C "$clone" package > "$clone.log" 2>&1 || { tail -50 "$clone.log"; exit 1; }
dist="$clone/dist"

version=$(dpkg-parsechangelog -l "$clone/debian/changelog" -SVersion)
source="$work/second/folder/$package-${version%-*}"
mkdir -p "$(dirname "$source")"
dpkg-source --extract "$dist/${package}_$version.dsc" "$source" > /dev/null
echo "check-reproducible: dpkg-buildpackage without a network in $source"
# The namespace has no interface but its own loopback, which is down.
(cd "$source" && unshare --map-root-user --net sh -c \
    '[ "$(tail -n +3 /proc/net/dev | cut -d: -f1 | tr -d " ")" = lo ] && dpkg-buildpackage --build=binary --no-sign') \
    > "$source.log" 2>&1 || { tail -50 "$source.log"; exit 1; }

status=0
# One Debian package of each build: the same, or the files inside that differ.
compare() {
    local name=$1 first=$2 second=$3
    if cmp -s "$first" "$second"; then
        echo "same:    $name $(sha256sum < "$first" | cut -c1-16)"
        return
    fi
    status=1
    echo "DIFFERS: $name"
    mkdir -p "$work/unpacked-first" "$work/unpacked-second"
    dpkg-deb -R "$first" "$work/unpacked-first"
    dpkg-deb -R "$second" "$work/unpacked-second"
    diff -r "$work/unpacked-first" "$work/unpacked-second" || true
    rm -rf "$work/unpacked-first" "$work/unpacked-second"
}
for deb in "$dist"/*.deb; do
    compare "$(basename "$deb")" "$deb" "$(dirname "$source")/$(basename "$deb")"
done

# The tarball holds the release tree that tools/package.sh lays out of a build tree.
"$source/tools/package.sh" "$source/build"
tarball=$(ls "$dist/$package-"*.tar.gz)
mkdir "$work/tarball"
tar -xzf "$tarball" -C "$work/tarball"
if diff -r "$work/tarball" "$source/build/release"; then
    echo "same:    $(basename "$tarball") (its files)"
else
    status=1
    echo "DIFFERS: $(basename "$tarball")"
fi
exit $status
