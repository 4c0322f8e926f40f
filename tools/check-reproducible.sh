#!/usr/bin/env bash
# Builds the release packages twice from the last commit, in two fresh clones at different
# depths of a temporary folder (each with its own set-up and build tree), and compares them
# byte for byte; where they differ, it lists the files inside that differ.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT

clones=("$work/first" "$work/second/folder")
for clone in "${clones[@]}"; do
    mkdir -p "$(dirname "$clone")"
    git clone --quiet "$top" "$clone"
    echo "check-reproducible: building the packages in $clone"
    make -C "$clone" package > "$clone.log" 2>&1 || { tail -50 "$clone.log"; exit 1; }
done

status=0
for file in "${clones[0]}"/dist/*; do
    other="${clones[1]}/dist/$(basename "$file")"
    if cmp -s "$file" "$other"; then
        echo "same:    $(basename "$file") $(sha256sum < "$file" | cut -c1-16)"
        continue
    fi
    status=1
    echo "DIFFERS: $(basename "$file")"
    for side in 0 1; do
        dir="$work/unpacked-$side"
        mkdir -p "$dir"
        source=$([ $side = 0 ] && echo "$file" || echo "$other")
        case "$file" in
            *.deb) dpkg-deb -R "$source" "$dir" ;;
            *.tar.gz) tar -xzf "$source" -C "$dir" ;;
        esac
    done
    diff -r "$work/unpacked-0" "$work/unpacked-1" || true
    rm -rf "$work/unpacked-0" "$work/unpacked-1"
done
exit $status
