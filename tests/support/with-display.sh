#!/bin/sh
# Runs a command on an X display of its own, which it stops afterwards. The server picks a free
# number itself (-displayfd: it binds the number's socket or tries the next one, so two suites
# never share a server) and writes it once it accepts clients. The command finds the server's
# process id in XVFB_PID (to take the display away from a program).
#
#   with-display.sh <command> [<argument>...]
set -u
ready=$(mktemp -d) || exit 1
mkfifo "$ready/number" || exit 1
Xvfb -displayfd 3 -nolisten tcp 3> "$ready/number" 2> /dev/null &
XVFB_PID=$!
# One line, or nothing when the server could not start (its end of the pipe closes).
read -r number < "$ready/number"
rm -rf "$ready"
if [ -z "${number:-}" ] || ! kill -0 "$XVFB_PID" 2> /dev/null; then
    echo "with-display.sh: no display could be started" >&2
    exit 1
fi
export DISPLAY=":$number" XVFB_PID
"$@"
status=$?
# A server that the command killed leaves its socket file behind; the next server to take the
# number replaces it, so nothing here removes files that another server may own by then.
kill "$XVFB_PID" 2> /dev/null
wait "$XVFB_PID" 2> /dev/null
exit "$status"
