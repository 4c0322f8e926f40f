#!/usr/bin/env bash
# Prints the address of the Debian archive that this machine already uses, read from its own apt
# sources (the main archive's, not the security archive's): the set-up fetches sources from it, and
# an arm64 root is made from it.
set -euo pipefail

archiveUri() {
    local f uri
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        # deb822 stanzas: take the URIs of stanzas that carry the main archive (not security)
        uri=$(awk 'BEGIN{RS=""} /Types:[^\n]*deb/ && !/security/ {
                  if (match($0, /URIs:[ \t]*[^ \t\n]+/)) { s=substr($0,RSTART,RLENGTH); sub(/URIs:[ \t]*/,"",s); print s; exit } }' "$f")
        [ -n "$uri" ] && { echo "$uri"; return; }
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        uri=$(awk '$1 ~ /^deb(-src)?$/ && $0 !~ /security/ { for (i = 2; i <= NF; ++i) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' "$f")
        [ -n "$uri" ] && { echo "$uri"; return; }
    done
}

uri=$(archiveUri)
[ -n "$uri" ] || { echo "no Debian archive found in this machine's apt sources" >&2; exit 1; }
echo "$uri"
