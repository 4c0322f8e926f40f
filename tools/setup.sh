#!/usr/bin/env bash
# Installs what the build needs: Debian packages, and JUCE 8 unpacked from Debian's source
# package into juce/, with our source package's patch series applied. With --test, also what the
# tests need (test frameworks, clang for the fuzzer, a virtual display and tools that drive its
# windows, lilv, Ardour, a JACK server with its tools, lintian and man for the packages). With
# --arm64, also what building and testing for arm64 needs: Debian's cross compilers, the arm64
# libraries beside the machine's own (multiarch), qemu-user registered with the kernel so that arm64
# programs run as any other, and debootstrap for an arm64 root.
# Idempotent: a second run downloads nothing.
set -euo pipefail

withTests=false
withArm64=false
for option in "$@"; do
    case "$option" in
        --test) withTests=true ;;
        --arm64) withArm64=true ;;
        *) echo "setup: unknown option $option (--test, --arm64)" >&2; exit 2 ;;
    esac
done

top=$(cd "$(dirname "$0")/.." && pwd)
deps="$top/.deps"
juceVersion="8.0.6+ds-2"
juceDir="$top/juce"
# The framework's place and patches are those of our source package (debian/): its component
# tarball unpacks into juce/, and one series holds Debian's framework patches and ours.
series="$top/debian/patches/series"
# The stamp names the version and the patches, so that a changed patch set unpacks afresh.
patchSum=$(cd "$top/debian/patches" && cat series $(cat series) | sha1sum | cut -c1-12)
stamp="$juceDir/.brakmor-ready-$juceVersion-$patchSum"

# The libraries the build links, and those the test programs link (for arm64 too, with --arm64).
libraries=(
    zlib1g-dev libjpeg-dev libpng-dev libflac-dev libvorbis-dev libogg-dev libsndfile1-dev
    libasound2-dev libjack-jackd2-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
    libxcomposite-dev libfreetype-dev libfontconfig-dev
)
testLibraries=(libgtest-dev liblilv-dev)
# Building and installing the plug-in (fonts: the editor's Helvetica and its fallback clones).
packages=(
    build-essential cmake ninja-build pkg-config dpkg-dev debhelper patch debian-archive-keyring
    "${libraries[@]}"
    fonts-liberation fonts-urw-base35
)
if $withTests; then
    packages+=(
        "${testLibraries[@]}"
        clang libclang-rt-14-dev lld libmp3lame-dev
        xvfb xauth xdotool x11-utils x11-apps
        lilv-utils lv2-dev sndfile-programs
        ardour
        jackd2
        lintian man-db
    )
fi
if $withArm64; then
    packages+=(crossbuild-essential-arm64 qemu-user-static debootstrap)
    packages+=("${libraries[@]/%/:arm64}" "${testLibraries[@]/%/:arm64}")
fi

asRoot() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# On a fresh desktop the system's automatic updates often hold the package lock for a few
# minutes: wait for them (saying so) instead of failing at once. Other failures end at once.
aptGet() {
    local err attempt status
    err=$(mktemp)
    for attempt in $(seq 30); do
        status=0
        asRoot env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=10 "$@" 2>"$err" || status=$?
        cat "$err" >&2
        if [ "$status" -eq 0 ] || ! grep -qi "lock" "$err"; then
            rm -f "$err"
            return "$status"
        fi
        echo "setup: another program holds the package lock (automatic updates?); waiting ($attempt of 30)" >&2
        sleep 10
    done
    rm -f "$err"
    return 1
}

if $withArm64 && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    echo "setup: adding arm64 to the machine's package architectures"
    asRoot dpkg --add-architecture arm64 # apt reads arm64's lists with the update below
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    aptGet update
    aptGet install -y --no-install-recommends "${missing[@]}"
fi

# arm64 programs run through qemu-user, as the package registers it with the kernel's binfmt_misc
# (systemd-binfmt does it at boot; a machine without systemd, a container say, is registered here).
# The suite runs its arm64 programs through the emulator by name, so it does not need this; only the
# install check in an arm64 root does. Where the kernel cannot be told (an unprivileged container),
# that is said in one line and the set-up goes on.
registerArm64() {
    local binfmt=/proc/sys/fs/binfmt_misc
    [ -e "$binfmt/qemu-aarch64" ] && return
    if { [ -e "$binfmt/register" ] || asRoot mount -t binfmt_misc binfmt_misc "$binfmt"; } 2> /dev/null &&
        asRoot sh -c "cat /usr/lib/binfmt.d/qemu-aarch64.conf > $binfmt/register" 2> /dev/null; then
        echo "setup: registered qemu-user for arm64 programs"
    else
        echo "setup: the kernel's binfmt_misc cannot be told about qemu-user here: arm64 programs run only through the emulator by name"
    fi
}
$withArm64 && registerArm64

# The archive's source index, in lists of the set-up's own (the machine's apt stays as it is);
# apt checks it against the archive's signed release file.
work="$deps/apt"
aptOpts=(-o Dir::Etc::sourcelist="$work/sources.list" -o Dir::Etc::sourceparts=-
         -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache")
# JUCE 8 and the VST3 SDK come from trixie; libsndfile from the machine's own release, whose
# binary packages the build links.
sourceIndex() {
    local uri release
    uri=$("$top/tools/archive-uri.sh")
    release=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
    local lines="deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri trixie main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $release main"
    [ -f "$work/.updated" ] && [ "$(cat "$work/sources.list" 2>/dev/null)" = "$lines" ] && return
    mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
    echo "$lines" > "$work/sources.list"
    apt-get "${aptOpts[@]}" update
    touch "$work/.updated"
}

# The files of a source package's version, each checked against the checksum that the signed
# source index gives it (the archive may serve the tarballs but not the .dsc), into $work/src.
# Prints their names.
fetchSource() {
    local package=$1 version=$2 sums
    (cd "$work/src" && apt-get "${aptOpts[@]}" source --download-only "$package=$version" >&2) ||
        echo "setup: (the archive serves only the tarballs; they are checked one by one)" >&2
    sums=$(apt-cache "${aptOpts[@]}" showsrc "$package" |
           awk -v version="$version" '/^Version:/ { mine = $2 == version }
               /^Checksums-Sha256:/ { on = mine; next } /^[^ ]/ { on = 0 } on { print $1 "  " $3 }')
    [ -n "$sums" ] || { echo "setup: $package $version is not in the archive's source index" >&2; exit 1; }
    (cd "$work/src" && grep -v '\.dsc$' <<< "$sums" | sha256sum --check --strict --quiet -) ||
        { echo "setup: $package $version does not match the archive's source index" >&2; exit 1; }
    grep -v '\.dsc$' <<< "$sums" | awk '{ print $2 }'
}

# JUCE from its Debian source package (apt checks each file against the signed source index):
# the upstream tarball, patched as dpkg-source patches our source package.
fetchJuce() {
    sourceIndex
    rm -rf "$juceDir" "$deps/juceaide"
    echo "setup: fetching JUCE $juceVersion source"
    (cd "$work/src" && apt-get "${aptOpts[@]}" source --download-only "juce=$juceVersion")
    mkdir -p "$juceDir"
    # tools/package.sh ships this tarball as the source package's framework component
    ln -sfn "apt/src/juce_${juceVersion%-*}.orig.tar.xz" "$deps/juce.orig.tar.xz"
    tar -xJf "$deps/juce.orig.tar.xz" -C "$juceDir" --strip-components=1
    while read -r p; do
        patch -d "$top" -p1 -F0 --forward --batch --quiet < "$top/debian/patches/$p"
    done < "$series"
    touch "$stamp"
    echo "setup: JUCE ready in $juceDir"
}

# Steinberg's VST3 validator, built from the upstream tarballs of Debian's source package vst3sdk.
# The archive may serve those tarballs but not the package's .dsc: each tarball is checked against
# the checksum that the signed source index gives it, and unpacked as dpkg-source would (each
# component into its folder; public-sdk into public.sdk, where the SDK's build looks for it).
vst3sdkVersion="3.7.10.14+~4.13.3"
vst3sdkDir="$deps/vst3sdk"
validator="$deps/vst3sdk-build/bin/Release/validator"
buildValidator() {
    sourceIndex
    echo "setup: fetching the VST3 SDK $vst3sdkVersion source, for its validator"
    fetchSource vst3sdk "$vst3sdkVersion-4" > /dev/null
    rm -rf "$vst3sdkDir" "$deps/vst3sdk-build"
    mkdir -p "$vst3sdkDir"
    for component in "" base cmake pluginterfaces public-sdk vstgui4; do
        file="vst3sdk_$vst3sdkVersion.orig${component:+-$component}.tar.gz"
        folder="$vst3sdkDir/${component/public-sdk/public.sdk}"
        mkdir -p "$folder"
        tar -xzf "$work/src/$file" -C "$folder" --strip-components=1
    done
    cmake -S "$top/tools/validator" -B "$deps/vst3sdk-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DVST3_SDK="$vst3sdkDir"
    cmake --build "$deps/vst3sdk-build" --target validator
    echo "setup: the VST3 validator is $validator"
}

# libsndfile's sources, at the version the build links, for the sound-file fuzzer: built with the
# fuzzer's instrumentation, libFuzzer sees into each format's reader. Unpacked and patched as
# dpkg-source would (the upstream tarball, then Debian's patch series).
sndfileDir="$deps/libsndfile"
fetchSndfile() {
    sourceIndex
    echo "setup: fetching libsndfile $1 source, for the sound-file fuzzer"
    local files
    files=$(fetchSource libsndfile "$1")
    rm -rf "$sndfileDir"
    mkdir -p "$sndfileDir"
    tar -xf "$work/src/$(grep '\.orig\.tar' <<< "$files")" -C "$sndfileDir" --strip-components=1
    tar -xf "$work/src/$(grep '\.debian\.tar' <<< "$files")" -C "$sndfileDir"
    while read -r p; do
        [ -n "$p" ] && patch -d "$sndfileDir" -p1 --forward --batch --quiet < "$sndfileDir/debian/patches/$p"
    done < <(grep -v '^#' "$sndfileDir/debian/patches/series" 2>/dev/null || true)
    touch "$sndfileDir/.version-$1"
}

[ -f "$stamp" ] || fetchJuce
if $withTests && [ ! -x "$validator" ]; then
    buildValidator
fi
if $withTests; then
    sndfileVersion=$(dpkg-query -W -f='${Version}' "libsndfile1-dev:$(dpkg --print-architecture)")
    [ -f "$sndfileDir/.version-$sndfileVersion" ] || fetchSndfile "$sndfileVersion"
fi
