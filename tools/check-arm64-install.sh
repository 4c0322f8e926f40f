#!/usr/bin/env bash
# The arm64 Debian package as a user of an arm64 machine meets it, in an arm64 Debian root that
# debootstrap makes from this machine's archive (its second stage, apt and every program in it run
# under qemu-user): apt installs it with what it depends on, lv2info lists the plug-in with its
# presets, its vesk-render renders what the cross-built tree's renders, and apt purge leaves
# nothing of it. Needs root (debootstrap, chroot) and the set-up's --arm64.
#
#   tools/check-arm64-install.sh DIST_DIR   the package that make package-arm64 wrote there; the
#                                           root stays in build-arm64-root/ for the next run
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
dist=$(cd "$1" && pwd)
package=brakmor-vesk-distortion
uri=https://brakmor.example/plugins/vesk-distortion
debianVersion=$(dpkg-parsechangelog -l "$top/debian/changelog" -SVersion)
deb="$dist/${package}_${debianVersion}_arm64.deb"
crossRender="$top/build-arm64-package/$package-${debianVersion%-*}/build/tools/render/vesk-render"
[ -f "$deb" ] && [ -x "$crossRender" ] || { echo "check-arm64-install: make package-arm64 first" >&2; exit 1; }
root="$top/build-arm64-root"
fail() { echo "check-arm64-install: $*" >&2; exit 1; }

if [ ! -f "$root/.made" ]; then
    rm -rf "$root"
    release=$(. /etc/os-release && echo "$VERSION_CODENAME")
    echo "check-arm64-install: making an arm64 $release root in $root"
    debootstrap --arch=arm64 --variant=minbase "$release" "$root" "$("$top/tools/archive-uri.sh")" > "$root.log" || fail "debootstrap failed (its output: $root.log)"
    touch "$root/.made"
fi

mount -t proc proc "$root/proc"
trap 'umount "$root/proc"' EXIT
inRoot() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 "$@"; }

cp "$deb" "$root/tmp/"
inRoot apt-get -q update > /dev/null
inRoot apt-get -q -y --no-install-recommends install lilv-utils "/tmp/$(basename "$deb")" > /dev/null
rm "$root/tmp/$(basename "$deb")"
echo "check-arm64-install: apt installed $(inRoot dpkg-query -W -f='${Package} ${Version} ${Architecture}' "$package")"

# lv2info finds the plug-in where hosts look, with every factory preset.
presets=$(inRoot lv2info "$uri" | awk '/^\tPresets:/ { on = 1; next } on && /^\t / { n++; next } { on = 0 } END { print n + 0 }')
[ "$presets" -eq 21 ] || fail "lv2info lists $presets presets, not 21"
echo "check-arm64-install: lv2info lists the plug-in with its $presets presets"

# The installed renderer renders what the cross-built tree's renders, byte for byte.
python3 - "$root/tmp/in.wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(48000)
    w.writeframes(b"".join(struct.pack("<hh", int(12000 * math.sin(i * 0.0576)), int(9000 * math.sin(i * 0.0311)))
                           for i in range(48000)))
PY
for preset in "Warm crust" "Shatter storm" "Cannon boom"; do
    inRoot vesk-render /tmp/in.wav /tmp/installed.wav --preset "$preset" --set quality=8x > /dev/null
    "$crossRender" "$root/tmp/in.wav" "$root/tmp/built.wav" --preset "$preset" --set quality=8x > /dev/null
    cmp "$root/tmp/installed.wav" "$root/tmp/built.wav" || fail "the installed vesk-render renders \"$preset\" otherwise"
done
rm "$root"/tmp/*.wav
echo "check-arm64-install: the installed vesk-render renders as the cross-built tree's"

# A purge removes every file that the package installed, and nothing of it is left anywhere.
files=$(inRoot dpkg-query -L "$package")
inRoot apt-get -q -y purge "$package" > /dev/null
while IFS= read -r path; do
    [ -d "$root$path" ] || [ ! -e "$root$path" ] || fail "$path is left after the purge"
done <<< "$files"
left=$(find "$root" -xdev \( -iname '*vesk*' -o -iname '*brakmor*' \) -print)
[ -z "$left" ] || fail "left after the purge: $left"
inRoot dpkg-query -W "$package" > /dev/null 2>&1 && fail "dpkg still knows $package"
echo "check-arm64-install: apt purge left nothing of it"
