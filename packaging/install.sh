#!/bin/sh
# Installs BraKMOR Vesk Distortion for the current user, into the folders that Linux hosts scan:
#   the VST3 plug-in into ~/.vst3, the LV2 plug-in into ~/.lv2, vesk-distortion and vesk-render
#   into ~/.local/bin and their manual pages into ~/.local/share/man/man1.
# VST3_DIR, LV2_DIR, BIN_DIR and MAN_DIR choose other folders. A second run replaces the first.
# With --uninstall it removes what it installed from the same folders (set the same variables),
# and leaves the folders themselves and the program's settings in ~/.config alone.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
name="BraKMOR Vesk Distortion"
vst3=${VST3_DIR:-$HOME/.vst3}
lv2=${LV2_DIR:-$HOME/.lv2}
bin=${BIN_DIR:-$HOME/.local/bin}
man=${MAN_DIR:-$HOME/.local/share/man/man1}

usage() {
    cat <<TEXT
usage: install.sh [--uninstall | --help]
Installs BraKMOR Vesk Distortion for the current user: the VST3 plug-in into \$VST3_DIR
(~/.vst3), the LV2 plug-in into \$LV2_DIR (~/.lv2), vesk-distortion and vesk-render into
\$BIN_DIR (~/.local/bin) and their manual pages into \$MAN_DIR (~/.local/share/man/man1).
--uninstall removes what it installed from the same folders; the folders and the program's
settings stay.
TEXT
}

case "${1:-}" in
    "") ;;
    --help | -h)
        usage
        exit 0
        ;;
    --uninstall)
        rm -rf "$vst3/$name.vst3" "$lv2/$name.lv2"
        rm -f "$bin/vesk-distortion" "$bin/vesk-render" "$man/vesk-distortion.1" "$man/vesk-render.1"
        echo "Removed $name from $vst3, $lv2, $bin and $man"
        exit 0
        ;;
    *)
        echo "install.sh: unknown option $1" >&2
        usage >&2
        exit 2
        ;;
esac

mkdir -p "$vst3" "$lv2" "$bin" "$man"
rm -rf "$vst3/$name.vst3" "$lv2/$name.lv2"
cp -R "$here/lib/vst3/$name.vst3" "$vst3/"
cp -R "$here/lib/lv2/$name.lv2" "$lv2/"
cp "$here/bin/vesk-distortion" "$here/bin/vesk-render" "$bin/"
cp "$here/share/man/man1/vesk-distortion.1" "$here/share/man/man1/vesk-render.1" "$man/"

echo "Installed $vst3/$name.vst3"
echo "Installed $lv2/$name.lv2"
echo "Installed $bin/vesk-distortion (standalone) and $bin/vesk-render, with their manual pages in $man"
echo "To remove them: $0 --uninstall"
case ":$PATH:" in
    *":$bin:"*) ;;
    *) echo "Add $bin to your PATH to run vesk-distortion and vesk-render by name." ;;
esac
