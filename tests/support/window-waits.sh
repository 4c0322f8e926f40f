# Waits on what a window shows, for the window tests' scripts (sourced): a step is taken once the
# window shows what the step before did, never after a fixed sleep.

# look WINDOW: what a window shows, and where: its place and size, and a digest of its pixels.
look() { xdotool getwindowgeometry "$1" 2> /dev/null; xwd -silent -id "$1" 2> /dev/null | md5sum; }

# settled WINDOW: waits until two looks a fifth of a second apart agree (20 s at most), and prints
# the look: the window has been drawn and placed, and takes input.
settled() {
    s=$(look "$1")
    for i in $(seq 100); do
        sleep 0.2
        n=$(look "$1")
        [ "$n" = "$s" ] && break
        s=$n
    done
    echo "$s"
}

# retry CONDITION ACTION...: ACTION, then waits (5 s at most) for CONDITION (a command), three
# times at most: an input that reaches a window before it takes it is lost. Fails when the
# condition never held.
retry() {
    condition=$1
    shift
    for attempt in 1 2 3; do
        "$@"
        for i in $(seq 50); do eval "$condition" && return 0; sleep 0.1; done
    done
    return 1
}
