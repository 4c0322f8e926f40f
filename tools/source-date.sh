#!/bin/sh
# Writes the header that gives the framework's record of its compilation (__DATE__, __TIME__) the
# sources' date instead of the clock's: SOURCE_DATE_EPOCH when it is set, else the latest
# debian/changelog entry's (as dpkg-buildpackage sets it, so that the Makefile's builds and the
# source package's are alike). The header is rewritten only when that date changes,
# so that a build recompiles the one file that records it only then.
#   tools/source-date.sh SOURCE_DIR HEADER   writes the header
#   tools/source-date.sh SOURCE_DIR          prints the date, in seconds after 1970
set -eu
epoch=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l "$1/debian/changelog" -STimestamp)}
[ $# -ge 2 ] || { echo "$epoch"; exit 0; }
new="$2.new"
{
    echo "// The sources' date, $epoch seconds after 1970 (SOURCE_DATE_EPOCH)"
    echo "#undef __DATE__"
    echo "#undef __TIME__"
    echo "#define __DATE__ \"$(LC_ALL=C date -u -d "@$epoch" '+%b %e %Y')\""
    echo "#define __TIME__ \"$(LC_ALL=C date -u -d "@$epoch" '+%H:%M:%S')\""
} > "$new"
if cmp -s "$new" "$2"; then rm "$new"; else mv "$new" "$2"; fi
