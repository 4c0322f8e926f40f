#!/bin/sh
# Quits Ardour's own window many times after the window test's steps (tests/ardour/Window.sh: the
# mixer, each build's editor, every factory preset loaded, the editors resized and reopened, then
# Ctrl+Q), with each set of builds in the session (none, the VST3 build, the LV2 build, both), and
# tabulates how each quit ended: whether Ardour aborts at quit because of a plug-in shows as aborts
# with it that do not also happen without it.
#
#   tools/ardour-quits.sh <build tree> [quits per set (20)] [at once (2)] [sets ("none VST3 LV2 VST3,LV2")]
#
# Each run has a home, an X server and a JACK server of its own. Prints one line per set:
#   <set> <runs> <steps incomplete> <quits clean> <ended by a signal> <other status> <stalled>
# where a run whose steps did not all happen (a window that never opened) is not counted as a quit,
# and keeps each run's folder (its report and Ardour's log) under the printed folder.
set -eu
tree=$(cd "$1" && pwd) quits=${2:-20} atOnce=${3:-2} sets=${4:-none VST3 LV2 VST3,LV2}
top=$(cd "$(dirname "$0")/.." && pwd)
vst3="$tree/VeskDistortion_artefacts/Release/VST3/BraKMOR Vesk Distortion.vst3"
lv2="$tree/VeskDistortion_artefacts/Release/LV2/BraKMOR Vesk Distortion.lv2"
[ -d "$vst3" ] && [ -d "$lv2" ] || { echo "ardour-quits: no built bundles in $tree" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/ardour-quits.XXXXXX")
labels=$(ls "$tree/presets/vst3" | sed 's/\.vstpreset$//' | paste -sd ';')
echo "ardour-quits: runs in $work" >&2

# run SET N: one quit, in a home of its own, as the window test sets it up.
run() {
    folder="$work/$1-$2" home="$work/$1-$2/home"
    mkdir -p "$home/.vst3/presets/BraKMOR/BraKMOR Vesk Distortion" "$home/.lv2" "$folder/window"
    ln -s "$vst3" "$home/.vst3/"
    ln -s "$lv2" "$home/.lv2/"
    cp "$tree/presets/vst3/"*.vstpreset "$home/.vst3/presets/BraKMOR/BraKMOR Vesk Distortion/"
    env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$home" LD_LIBRARY_PATH=/usr/lib/ardour7 \
        /usr/lib/ardour7/ardour-vst3-scanner -q "$home/.vst3/BraKMOR Vesk Distortion.vst3" > /dev/null 2>&1
    env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$home" \
        timeout 300 "$top/tests/support/with-display.sh" sh "$top/tests/ardour/Window.sh" \
        "$folder/window" "$labels" "$1" > "$folder/run.log" 2>&1 || true
}

for set in $sets; do
    n=0
    while [ "$n" -lt "$quits" ]; do
        running=0
        while [ "$running" -lt "$atOnce" ] && [ "$n" -lt "$quits" ]; do
            n=$((n + 1)) running=$((running + 1))
            run "$set" "$n" &
            # Started a few seconds apart: two Ardours that probe their JACK servers at the same
            # moment under the same client name can miss each other's answer.
            sleep 5
        done
        wait
    done
    incomplete=0 clean=0 signal=0 other=0 stalled=0
    for report in "$work/$set-"*/window/report; do
        if grep -q '^no window\|^no answer\|^stalled.window' "$report" 2> /dev/null; then
            incomplete=$((incomplete + 1))
            continue
        fi
        status=$(awk -F '\t' '$1 == "quit" { print $2 }' "$report" 2> /dev/null)
        case "$status" in
            0) clean=$((clean + 1)) ;;
            "") stalled=$((stalled + 1)) ;;
            *) [ "$status" -gt 128 ] && signal=$((signal + 1)) || other=$((other + 1)) ;;
        esac
    done
    printf "%s\t%s\t%s\t%s\t%s\t%s\t%s\n" "$set" "$quits" "$incomplete" "$clean" "$signal" "$other" "$stalled"
done
