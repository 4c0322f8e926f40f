#!/bin/sh
# Ardour's own window, as a user meets it: a JACK server with its dummy driver, a session with the
# plug-in on a track per format (Session.lua window), Ardour's GUI with the action hook
# WindowHook.lua installed. Drives the window as a user would: connects to JACK in the Audio/MIDI
# Setup dialog, opens the mixer and each plug-in's editor; then lets the hook load the presets in
# Ardour's GUI thread and waits for it to say it is done (60 s at most); then gives each editor's
# window three sizes, pictures each editor, closes and reopens the LV2 editor, and ends it all.
#
#   with-display.sh Window.sh <folder> <preset labels, ";" between> [<formats>]
#
# (HOME: Ardour's home for the test.) <formats> are the builds that the session holds, "VST3,LV2"
# (the default) or fewer; tools/ardour-quits.sh runs it with each. Last, Ardour is quit from its
# menu (Ctrl+Q), as a user quits it.
#
# Writes <folder>/report (the hook's lines, "stalled" when it never finished, and an "editor" line
# for each picture, <folder>/<size>-<format>.xwd, and "quit" with Ardour's exit status, or
# "stalled" when it did not end) and the session in <folder>/session.
set -u
folder=$1 labels=$2 formats=${3:-VST3,LV2}
has() { case ",$formats," in *",$1,"*) true ;; *) false ;; esac; }
here=$(cd "$(dirname "$0")" && pwd)
# A JACK server under a name of this run's own: a second run beside this one starts its own.
export JACK_DEFAULT_SERVER="vesk-window-$$" JACK_NO_AUDIO_RESERVATION=1
pids=
# Ended politely first: a JACK server that is killed leaves its place in the registry taken.
cleanup() {
    for pid in $pids; do kill -TERM "$pid" 2> /dev/null; done
    for i in $(seq 30); do
        alive=
        for pid in $pids; do kill -0 "$pid" 2> /dev/null && alive=1; done
        [ -z "$alive" ] && return
        sleep 0.1
    done
    for pid in $pids; do kill -KILL "$pid" 2> /dev/null; done
}
trap cleanup EXIT

jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 > "$folder/jackd.log" 2>&1 & pids="$pids $!"
for i in $(seq 100); do jack_lsp > /dev/null 2>&1 && break; sleep 0.1; done

ardour7-lua "$here/Session.lua" window "$folder/session" vesk "$formats"
mkdir -p "$HOME/.config/ardour7"
touch "$HOME/.config/ardour7/.a7" # been here before: no first-run wizard
printf '<?xml version="1.0" encoding="UTF-8"?>\n<instant>\n  <no-memory-warning/>\n</instant>\n' \
    > "$HOME/.config/ardour7/instant.xml"
ardour7-lua "$here/UiScripts.lua" "$here/WindowHook.lua" "$HOME/.config/ardour7/ui_scripts" \
    "report=$folder/report" "go=$folder/editors-open" "labels=$labels"

ardour -n -a "$folder/session/vesk.ardour" > "$folder/ardour.log" 2>&1 & ardour=$! pids="$pids $!"
# find NAME [TENTHS]: the first visible window whose name matches, waited for (30 s at most).
find() {
    for i in $(seq ${2:-300}); do
        w=$(xdotool search --onlyvisible --name "$1" 2> /dev/null | head -n 1)
        [ -n "$w" ] && echo "$w" && return
        sleep 0.1
    done
    printf "no window\t%s\n" "$1" >> "$folder/report"
}
. "$here/../support/window-waits.sh"
# step CONDITION ACTION...: retry, and a condition that never held reported.
step() { retry "$@" || printf "no answer\t%s\n" "$1" >> "$folder/report"; }
menuOpen() { [ -n "$(xdotool search --onlyvisible --name '^Ardour$' 2> /dev/null)" ]; }
# Audio System: JACK (the second entry of its menu), then "Connect to JACK"; each step once the
# one before it shows (the menu open, the dialog grown for JACK's settings, Ardour's window).
setup=$(find "^Audio/MIDI Setup$")
before=$(settled "$setup")
step menuOpen xdotool mousemove --window "$setup" 283 49 click 1
step '! menuOpen && [ "$(look "$setup")" != "$before" ]' xdotool mousemove --window "$setup" 240 70 click 1
settled "$setup" > /dev/null
xdotool mousemove --window "$setup" 566 351 click 1
main=$(find " - Ardour$")
before=$(settled "$main")
# The mixer, and a double click on each strip's plug-in (the VST3 track's strip first, the LV2
# track's beside it); each editor's window, which opens over the strips, is moved aside.
step '[ "$(look "$main")" != "$before" ]' xdotool key --window "$main" alt+m
settled "$main" > /dev/null
opened() { [ -n "$(xdotool search --onlyvisible --name "$1" 2> /dev/null)" ]; }
has VST3 && lv2Strip=446 || lv2Strip=336
vst3= lv2=
if has LV2; then
    step 'opened "^LV2: BraKMOR Vesk Distortion"' \
        xdotool mousemove --window "$main" $lv2Strip 207 click --repeat 2 --delay 80 1
    lv2=$(find "^LV2: BraKMOR Vesk Distortion")
    xdotool windowmove "$lv2" 820 520
    settled "$lv2" > /dev/null
    settled "$main" > /dev/null
fi
if has VST3; then
    step 'opened "^VST3: BraKMOR Vesk Distortion"' \
        xdotool mousemove --window "$main" 336 207 click --repeat 2 --delay 80 1
    vst3=$(find "^VST3: BraKMOR Vesk Distortion")
    xdotool windowmove "$vst3" 820 0
    settled "$vst3" > /dev/null
fi
printf "editors\t%s\t%s\n" "$vst3" "$lv2" >> "$folder/report"
touch "$folder/editors-open"
for i in $(seq 600); do grep -q "^done" "$folder/report" 2> /dev/null && break; sleep 0.1; done
grep -q "^done" "$folder/report" || printf "stalled\twindow\n" >> "$folder/report"

# Each editor in a window of the sizes a user gives it (the first as Ardour widens it for a long
# preset name), alone at the screen's corner: the size of the plug-in's own window, of the window
# that holds it, and the plug-in's window's pixels (an xwd picture), for the test to compare
# between the builds. The plug-in's window is the last of the editor window's tree.
pluginWindow() { xwininfo -tree -id "$1" | grep -E '^ +0x[0-9a-f]+ .* [0-9]+x[0-9]+\+0\+0 ' | tail -n 1 | awk '{print $1}'; }
sizeOf() { xwininfo -id "$1" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }'; }
parentOf() { xwininfo -children -id "$1" | awk '/Parent window id/ { print $4 }'; }
# picture NAME FORMAT WINDOW: once the plug-in's window has the socket's size (5 s at most) and the
# window is settled, the report's line and the picture.
picture() {
    for i in $(seq 50); do
        plugin=$(pluginWindow "$3") socket=$(parentOf "$plugin")
        [ -n "$plugin" ] && [ -n "$socket" ] && [ "$(sizeOf "$plugin")" = "$(sizeOf "$socket")" ] && break
        sleep 0.1
    done
    settled "$3" > /dev/null
    xwd -silent -id "$plugin" > "$folder/$1-$2.xwd"
    printf "editor\t%s\t%s\t%s\t%s\t%s\n" "$1" "$2" "$(sizeOf "$plugin")" "$(sizeOf "$socket")" "$folder/$1-$2.xwd" \
        >> "$folder/report"
}
if has VST3 && has LV2; then
    for size in 477x444 700x444 610x644; do
        for format in VST3 LV2; do
            [ "$format" = VST3 ] && w=$vst3 || w=$lv2
            xdotool windowmove "$w" 0 0 windowsize "$w" "${size%x*}" "${size#*x}" windowraise "$w"
            picture "$size" "$format" "$w"
            xdotool windowmove "$w" 820 0
        done
    done
fi
# Closed and opened again (a double click on the strip's plug-in toggles its window), the LV2
# editor's window comes back at the size it was left at: the editor fills it.
if has LV2; then
    xdotool windowmove "$lv2" 660 300 windowsize "$lv2" 610 644
    settled "$lv2" > /dev/null
    step '! opened "^LV2: BraKMOR Vesk Distortion"' \
        xdotool mousemove --window "$main" $lv2Strip 207 click --repeat 2 --delay 80 1
    step 'opened "^LV2: BraKMOR Vesk Distortion"' \
        xdotool mousemove --window "$main" $lv2Strip 207 click --repeat 2 --delay 80 1
    reopened=$(find "^LV2: BraKMOR Vesk Distortion")
    picture reopened LV2 "$reopened"
fi

# Quit from the menu (the hook saved the session), as a user quits: Ardour's exit status, or
# "stalled" when it is still there after 20 s.
xdotool key --window "$main" ctrl+q
for i in $(seq 200); do kill -0 "$ardour" 2> /dev/null || break; sleep 0.1; done
if kill -0 "$ardour" 2> /dev/null; then
    printf "stalled\tquit\n" >> "$folder/report"
else
    wait "$ardour"
    printf "quit\t%s\n" "$?" >> "$folder/report"
fi
