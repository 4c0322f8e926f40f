#!/bin/sh
# Runs a command on an X display of its own: an Xvfb on the first free number from :100, which
# it stops afterwards. The command finds the server's process id in XVFB_PID (to take the display
# away from a program). Numbers from :100 on: the framework falls back to :0 where DISPLAY is not
# set, and the suite's own displays start at :99.
#
#   with-display.sh <command> [<argument>...]
set -u
for number in $(seq 100 199); do
    [ -e "/tmp/.X$number-lock" ] && continue
    Xvfb ":$number" -nolisten tcp 2> /dev/null &
    XVFB_PID=$!
    for i in $(seq 100); do
        [ -e "/tmp/.X11-unix/X$number" ] && break
        kill -0 "$XVFB_PID" 2> /dev/null || break
        sleep 0.1
    done
    if kill -0 "$XVFB_PID" 2> /dev/null; then
        export DISPLAY=":$number" XVFB_PID
        "$@"
        status=$?
        kill "$XVFB_PID" 2> /dev/null
        wait "$XVFB_PID" 2> /dev/null
        # A server that was killed (the command took the display away) leaves these behind.
        rm -f "/tmp/.X$number-lock" "/tmp/.X11-unix/X$number"
        exit "$status"
    fi
done
echo "with-display.sh: no display could be started" >&2
exit 1
