#!/bin/sh
# Installs BraKMOR Vesk Distortion for the current user, into the folders that Linux hosts scan:
#   the VST3 plug-in into ~/.vst3 and its factory presets into ~/.vst3/presets/BraKMOR/, the LV2
#   plug-in (its presets inside) into ~/.lv2, vesk-distortion and vesk-render into ~/.local/bin,
#   their manual pages into ~/.local/share/man/man1 and the standalone program's preset states into
#   ~/.local/share/brakmor-vesk-distortion/presets.
# VST3_DIR, LV2_DIR, BIN_DIR, MAN_DIR and DATA_DIR (~/.local/share) choose other folders. A second
# run replaces the first. With --uninstall it removes what it installed from the same folders (set
# the same variables), and leaves the folders themselves, the presets that hosts saved beside the
# factory presets and the program's settings in ~/.config alone.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
name="BraKMOR Vesk Distortion"
vst3=${VST3_DIR:-$HOME/.vst3}
lv2=${LV2_DIR:-$HOME/.lv2}
bin=${BIN_DIR:-$HOME/.local/bin}
man=${MAN_DIR:-$HOME/.local/share/man/man1}
data=${DATA_DIR:-$HOME/.local/share}/brakmor-vesk-distortion
vst3Presets="$vst3/presets/BraKMOR/$name"
shippedPresets="$here/share/vst3/presets/BraKMOR/$name"

# The factory presets' names: from the release tree's files, or (run from the source tree, as
# make uninstall does) from the preset documents.
factoryPresets() {
    if [ -d "$shippedPresets" ]; then
        for file in "$shippedPresets"/*.vstpreset; do basename "$file" .vstpreset; done
    else
        sed -n 's/.*<settings preset="\([^"]*\)".*/\1/p' "$here/../presets/"*.xml
    fi
}

usage() {
    cat <<TEXT
usage: install.sh [--uninstall | --help]
Installs BraKMOR Vesk Distortion for the current user: the VST3 plug-in into \$VST3_DIR
(~/.vst3) and its presets into \$VST3_DIR/presets/BraKMOR, the LV2 plug-in into \$LV2_DIR
(~/.lv2), vesk-distortion and vesk-render into \$BIN_DIR (~/.local/bin), their manual pages into
\$MAN_DIR (~/.local/share/man/man1) and the standalone program's presets into
\$DATA_DIR/brakmor-vesk-distortion/presets (\$DATA_DIR: ~/.local/share).
--uninstall removes what it installed from the same folders; the folders, the presets that
hosts saved and the program's settings stay.
TEXT
}

case "${1:-}" in
    "") ;;
    --help | -h)
        usage
        exit 0
        ;;
    --uninstall)
        rm -rf "$vst3/$name.vst3" "$lv2/$name.lv2" "$data"
        rm -f "$bin/vesk-distortion" "$bin/vesk-render" "$man/vesk-distortion.1" "$man/vesk-render.1"
        factoryPresets | while IFS= read -r preset; do rm -f "$vst3Presets/$preset.vstpreset"; done
        rmdir "$vst3Presets" "$vst3/presets/BraKMOR" "$vst3/presets" 2>/dev/null || true
        echo "Removed $name from $vst3, $lv2, $bin, $man and $data"
        exit 0
        ;;
    *)
        echo "install.sh: unknown option $1" >&2
        usage >&2
        exit 2
        ;;
esac

mkdir -p "$vst3" "$lv2" "$bin" "$man" "$vst3Presets"
rm -rf "$vst3/$name.vst3" "$lv2/$name.lv2" "$data/presets"
mkdir -p "$data/presets"
cp -R "$here/lib/vst3/$name.vst3" "$vst3/"
cp -R "$here/lib/lv2/$name.lv2" "$lv2/"
# Beside any presets that hosts saved there
cp "$shippedPresets/"*.vstpreset "$vst3Presets/"
cp "$here/share/brakmor-vesk-distortion/presets/"*.state "$data/presets/"
cp "$here/bin/vesk-distortion" "$here/bin/vesk-render" "$bin/"
cp "$here/share/man/man1/vesk-distortion.1" "$here/share/man/man1/vesk-render.1" "$man/"

echo "Installed $vst3/$name.vst3, with its presets in $vst3Presets"
echo "Installed $lv2/$name.lv2"
echo "Installed the standalone program's presets in $data/presets (Options, Load a saved state)"
echo "Installed $bin/vesk-distortion (standalone) and $bin/vesk-render, with their manual pages in $man"
echo "To remove them: $0 --uninstall"
case ":$PATH:" in
    *":$bin:"*) ;;
    *) echo "Add $bin to your PATH to run vesk-distortion and vesk-render by name." ;;
esac
